#pragma once

#include <QString>

namespace kestrune {

// What the session screen asks of the app: the few operations on the shown session and the app's
// state that its view model calls. The app model implements it; tests script it.
class SessionOps {
  public:
    virtual ~SessionOps() = default;

    // Which of the shown session's cards the view is to hold, as the user scrolls past the ends of
    // those it holds: older ones, the first ones, later ones, the newest.
    enum class CardsWanted { earlier, first, later, newest };

    // `title` is trimmed and not empty.
    virtual void renameSession(const QString& sessionId, const QString& title) = 0;
    // Cancels the running turn and runs a queued prompt at once (the first when `queuedId` is empty).
    virtual void sendNow(const QString& queuedId) = 0;
    virtual void removeQueuedPrompt(const QString& queuedId) = 0;
    virtual void clearQueue() = 0;
    virtual void openRewindSheet(int promptIndex) = 0;
    // Clears the side question and its answer.
    virtual void dismissBtw() = 0;
    // The screen took the rewound prompt into its draft.
    virtual void clearRewindComposerRestore() = 0;
    // The session moves its published cards off the GUI thread; the view shows them from its next
    // snapshot.
    virtual void showCards(CardsWanted wanted) = 0;
    // The height of the screen's bottom chrome.
    virtual void setSessionBottomChromeHeight(double height) = 0;
};

} // namespace kestrune
