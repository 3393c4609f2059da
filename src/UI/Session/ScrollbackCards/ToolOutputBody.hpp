#pragma once

#include "UI/Shared/MarkdownRichText/CodeColouring.hpp"

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace kestrune {

// A tool's output as its code block shows it, its addresses linked on the app's workers: plain text
// until the linked body lands. `ToolOutputBody { id: output; output: entry.body }`, then
// `CodeBlock { body: output.body }`. Without the app's view services it links on the spot.
class ToolOutputBody : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT

    Q_PROPERTY(QString output READ output WRITE setOutput NOTIFY outputChanged)
    // A CodeBody.
    Q_PROPERTY(QVariant body READ body NOTIFY bodyChanged)

  public:
    explicit ToolOutputBody(QObject* parent = nullptr);
    ~ToolOutputBody() override;

    void classBegin() override {}
    void componentComplete() override;

    QString output() const { return output_; }
    void setOutput(const QString& output);
    QVariant body() const;

  signals:
    void outputChanged();
    void bodyChanged();

  private:
    void show();

    QString output_;
    bool complete_ = false;
    std::shared_ptr<Executor> workers_;
    std::shared_ptr<Executor> main_;
    std::unique_ptr<CodeColouring> colouring_;
};

} // namespace kestrune
