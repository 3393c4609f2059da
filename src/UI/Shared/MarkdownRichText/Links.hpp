#pragma once

#include "UI/Shared/MarkdownRichText/QtLinkOpener.hpp"

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace kestrune {

// The one handler of clicked links in the views: `onLinkActivated: link => Links.activate(link)`.
// Web addresses open, files open unless they would run (then they are shown in the file manager),
// javascript: and data: are refused, other schemes wait for `confirmationRequested`. A web address
// that no browser could be started for is named by `browserMissing`, so the window says so; a file
// the program wrote for the user that no application opened, by `applicationMissing`.
class Links : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

  public:
    static Links* create(QQmlEngine* engine, QJSEngine* script);

    // True when the link was dealt with (opened, shown, asked or refused).
    Q_INVOKABLE bool activate(const QString& link);
    // A path or address written as text (a link card): resolved and opened like a clicked link.
    Q_INVOKABLE bool openTarget(const QString& text);
    // The address a confirmation names, as `ShownText` draws it on one line: what acts in it (bidi
    // controls, zero-width characters) shown, never applied.
    Q_INVOKABLE QString shownAddress(const QString& address) const;
    // The user's yes to a confirmation.
    Q_INVOKABLE void openConfirmed(const QString& address);
    // Shows a file in the file manager ("Show in File Manager").
    Q_INVOKABLE void reveal(const QString& path);
    // Has the window say that no application opened the file at `path`, offering its path and folder.
    Q_INVOKABLE void sayNotOpened(const QString& path);

  signals:
    void confirmationRequested(const QString& address);
    void browserMissing(const QString& address);
    void applicationMissing(const QString& path);

  private:
    Links();

    QtLinkOpener opener_;
};

} // namespace kestrune
