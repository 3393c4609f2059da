#pragma once

#include "RichText/LinkOpening.hpp"

#include <QObject>
#include <QString>

namespace kestrune {

// Opens links on the desktop: addresses and files with their default application
// (QDesktopServices), a file shown selected by the file manager (org.freedesktop.FileManager1 on
// the session bus, else its folder opened), and an address of another scheme only after the user
// answers `confirmationRequested`.
class QtLinkOpener : public QObject, public LinkOpener {
    Q_OBJECT

  public:
    using QObject::QObject;

    bool open(const URL& url) override;
    void reveal(const std::filesystem::path& path) override;
    void openAfterConfirmation(const URL& url) override;

  signals:
    // The view asks "Open <address>?" and opens it with `QDesktopServices` on yes.
    void confirmationRequested(const QString& address);
};

} // namespace kestrune
