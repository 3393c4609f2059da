#pragma once

#include "App/WindowPlacement.hpp"

#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <string_view>
#include <vector>

class QQuickWindow;

namespace kestrune {

class Defaults;

// The main window's frame across runs: where it opens, from the frame stored in the user defaults and
// the screens as they are now, and, as it closes, the frame it had, stored back (the defaults write it
// on their own thread).
class MainWindowFrame : public QObject {
  public:
    static constexpr std::string_view key = "kestrune.mainWindow.frame";
    // The size the window opens at on its first run, when the screen has room for it.
    static constexpr QSize preferredSize{1280, 840};

    // This run's frame, on the screens the application has now.
    static WindowFrame opening(const Defaults& defaults);
    // The main window's initial properties for `frame`: its geometry, and its visibility when maximised.
    static QVariantMap windowProperties(const WindowFrame& frame);
    // Each screen's available area, the primary first.
    static std::vector<QRect> availableScreens();

    // Follows `window` (and is its child) from now on.
    MainWindowFrame(QQuickWindow& window, Defaults& defaults);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void remember();
    void store();
    void fitDecorations();

    QPointer<QQuickWindow> window_;
    Defaults& defaults_;
    WindowFrame frame_;
    // Fitted to the window manager's frame once it was known.
    bool fitted_ = false;
};

} // namespace kestrune
