#pragma once

#include "Engine/Publishing/TurnNotificationService.hpp"

#include <QDBusConnection>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWindow;

namespace kestrune {

// The end-of-turn notification as a freedesktop notification over D-Bus. Every call is asynchronous:
// the GUI thread never waits for the notification server, and a missing or failing server is
// ignored. While the application is not active the main window also asks for the user's attention.
class DesktopTurnNotifications : public TurnNotificationService {
  public:
    // `bus`: where the notification server is looked for; `mainWindow`: the window that asks for
    // attention (null: none).
    DesktopTurnNotifications(QDBusConnection bus, std::function<QWindow*()> mainWindow);
    ~DesktopTurnNotifications() override;

    // GUI thread. One question for the server's capabilities; whether it lists "body-markup" decides
    // how later bodies are written.
    void requestAuthorization() override;
    // GUI thread.
    void post(const std::string& sessionId, const std::string& title, const std::string& reply,
              Outcome outcome) override;

  private:
    struct Notification {
        QString sessionId, summary, body;
    };
    // Asks the server once at a time; posts made meanwhile wait for its answer.
    void fetchCapabilities();
    void notify(const Notification& notification);

    QDBusConnection bus_;
    std::function<QWindow*()> mainWindow_;
    // Owns the calls' watchers: replies that come after the service is gone are dropped with it.
    std::unique_ptr<QObject> calls_;
    // Unknown until the server has answered once.
    std::optional<QStringList> capabilities_;
    bool askingCapabilities_ = false;
    std::vector<Notification> waitingForCapabilities_;
};

} // namespace kestrune
