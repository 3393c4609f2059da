#pragma once

#include <string>

namespace kestrune {

// Posts the user notification at the end of a turn. The app supplies the desktop one; sessions
// reach it only through the main executor, so `post` always runs on the main thread.
class TurnNotificationService {
  public:
    enum class Outcome { completed, failed, needsInput };

    virtual ~TurnNotificationService();

    // Once at start-up: whatever the notification system needs before the first post. Its outcome
    // changes nothing here.
    virtual void requestAuthorization() {}

    // One notification for the finished turn, asking for the user's attention when the app is not
    // active. Reports nothing: a failure is the service's to log.
    virtual void post(const std::string& sessionId, const std::string& title, const std::string& preview,
                      Outcome outcome) = 0;
};

} // namespace kestrune
