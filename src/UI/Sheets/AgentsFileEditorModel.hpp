#pragma once

#include "App/AppFlow.hpp"

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace kestrune {

class LinkOpener;

// The rules-file editor: a draft of one rules file, saved as typed. The write runs on the workers
// and Save waits meanwhile; a failure keeps the sheet with the error's text, a success reports the
// file once (`saved`) and closes the sheet. The draft is written whatever the file holds by then.
class AgentsFileEditorModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // The file and its text when the editor opened; set once by the host.
    Q_PROPERTY(QString path READ path WRITE setPath NOTIFY targetChanged)
    Q_PROPERTY(QString body READ body WRITE setBody NOTIFY targetChanged)
    Q_PROPERTY(QString draft READ draft WRITE setDraft NOTIFY draftChanged)
    Q_PROPERTY(QString saveError READ saveError NOTIFY stateChanged)
    Q_PROPERTY(bool isSaving READ isSaving NOTIFY stateChanged)

  public:
    explicit AgentsFileEditorModel(QObject* parent = nullptr);
    ~AgentsFileEditorModel() override;

    // Where the write runs and what shows the file (tests); QML takes the engine's view services and
    // the desktop's file manager.
    void configure(AppExecutors executors, std::shared_ptr<LinkOpener> opener);

    QString path() const { return path_; }
    void setPath(const QString& value);
    QString body() const { return body_; }
    // Also the draft: every presentation starts from the file's text.
    void setBody(const QString& value);
    QString draft() const { return draft_; }
    void setDraft(const QString& value);
    QString saveError() const { return saveError_; }
    bool isSaving() const { return isSaving_; }

    Q_INVOKABLE void save();
    // Shows the file selected in the file manager; the sheet stays.
    Q_INVOKABLE void reveal();

    void classBegin() override {}
    void componentComplete() override;

  signals:
    void targetChanged();
    void draftChanged();
    void stateChanged();
    // The draft is on disk.
    void saved(const QString& path);
    // The sheet is done.
    void finished();

  private:
    AppFlow runSave(std::string path, std::string text);

    std::optional<AppExecutors> executors_;
    std::shared_ptr<LinkOpener> opener_;
    QString path_;
    QString body_;
    QString draft_;
    QString saveError_;
    bool isSaving_ = false;
};

} // namespace kestrune
