#pragma once

#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QUrl>
#include <QVariantMap>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

// Asks the desktop's file chooser portal for any number of files, the chooser every desktop with a
// portal shows (Qt's own file dialog picks only one). `chosen` gives the files the user took;
// `unavailable` says there is no portal to ask, and the caller shows a chooser of its own. A cancel
// emits neither.
class AttachFilesChooser : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl homeFolder READ homeFolder CONSTANT)

  public:
    explicit AttachFilesChooser(QObject* parent = nullptr);

    QUrl homeFolder() const;
    Q_INVOKABLE void choose(const QString& title, QWindow* window);

  signals:
    void chosen(const QList<QUrl>& urls);
    void unavailable();

  private slots:
    void answered(uint response, const QVariantMap& results, const QDBusMessage& signal);

  private:
    void listen(const QString& requestPath);

    QString requestPath_;
    int requests_ = 0;
};

} // namespace kestrune
