/*
 * Turns a finished turn into a desktop notification over D-Bus. A post composes its texts and is
 * sent at once when the server's capabilities are known; otherwise it is queued and the
 * capabilities are asked for. The answer, or its failure, empties the queue in posting order. The
 * stored capabilities decide how each body is written.
 */
#include "App/DesktopTurnNotifications.hpp"

#include "Engine/Publishing/TurnNotificationText.hpp"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QVariantMap>
#include <QWindow>

#include <utility>

namespace kestrune {

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
// A server stuck in its activation holds a turn's notification no longer than this.
constexpr int answerDeadlineMs = 2000;

QString text(std::string_view utf8) {
    // The length is passed along because a string view need not end in a null character.
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

} // namespace

DesktopTurnNotifications::DesktopTurnNotifications(QDBusConnection bus, std::function<QWindow*()> mainWindow)
    : bus_(std::move(bus)), mainWindow_(std::move(mainWindow)), calls_(std::make_unique<QObject>()) {}

DesktopTurnNotifications::~DesktopTurnNotifications() = default;

void DesktopTurnNotifications::requestAuthorization() {
    fetchCapabilities();
}

void DesktopTurnNotifications::fetchCapabilities() {
    if (askingCapabilities_) {
        return;
    }
    askingCapabilities_ = true;
    const QDBusMessage call =
        QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetCapabilities"));
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, answerDeadlineMs), calls_.get());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, calls_.get(),
                     [this](QDBusPendingCallWatcher* finished) {
                         const QDBusPendingReply<QStringList> reply = *finished;
                         // A failed call keeps what was known before. If that was nothing, the
                         // next post is queued and asks again.
                         if (!reply.isError()) {
                             capabilities_ = reply.value();
                         }
                         finished->deleteLater();
                         askingCapabilities_ = false;
                         // The queue is moved out before the loop, leaving the member empty for
                         // new posts. This runs after an error as well, so a server that does not
                         // answer delays the waiting posts but does not discard them.
                         for (const Notification& waiting : std::exchange(waitingForCapabilities_, {})) {
                             notify(waiting);
                         }
                     });
}

void DesktopTurnNotifications::post(const std::string& sessionId, const std::string& title,
                                    const std::string& reply, Outcome outcome) {
    const TurnNotificationText::OutcomeTexts words = TurnNotificationText::outcomeTexts(outcome);
    const std::string preview = TurnNotificationText::previewText(reply);
    Notification notification;
    notification.sessionId = QString::fromStdString(sessionId);
    notification.summary = text(words.titleLabel) + QStringLiteral(" · ") +
                           QString::fromStdString(TurnNotificationText::cleanTitle(title));
    // The outcome's subtitle is the first line; below it stands the reply's preview, or the
    // outcome's default sentence when the preview is empty.
    notification.body = text(words.subtitle) + QLatin1Char('\n') +
                        (preview.empty() ? text(words.defaultBody) : QString::fromStdString(preview));
    if (QGuiApplication::applicationState() != Qt::ApplicationActive && mainWindow_) {
        if (QWindow* window = mainWindow_()) {
            // Zero sets no time limit: the alert lasts until the window becomes active.
            window->alert(0);
        }
    }
    // This tests whether an answer has arrived, not what it holds: an empty list counts as known.
    if (capabilities_) {
        notify(notification);
    } else {
        // A post may come before the server told how it reads bodies.
        waitingForCapabilities_.push_back(notification);
        fetchCapabilities();
    }
}

void DesktopTurnNotifications::notify(const Notification& notification) {
    // Unknown capabilities count as no markup, so posts released by a failed call go out as plain
    // text.
    const bool markup = capabilities_ && capabilities_->contains(QStringLiteral("body-markup"));
    const QVariantMap hints{
        {QStringLiteral("category"), QStringLiteral("x-kestrune.turn")},
        {QStringLiteral("desktop-entry"), QStringLiteral(KESTRUNE_DESKTOP_ID)},
        {QStringLiteral("sound-name"), QStringLiteral("message-new-instant")},
        {QStringLiteral("x-kestrune-session-id"), notification.sessionId},
    };
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    // The arguments follow the order Notify expects. The 0 replaces no earlier notification, the
    // empty list offers no actions, and -1 leaves the expiry to the server. Only the body is
    // escaped, and only for a server that reads markup there: "R&D" would otherwise be an invalid
    // entity, while a plain-text server would show the escape itself.
    call << QStringLiteral("Kestrune") << 0u << QStringLiteral("kestrune") << notification.summary
         << (markup ? notification.body.toHtmlEscaped() : notification.body) << QStringList() << hints << -1;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, answerDeadlineMs), calls_.get());
    // The reply is not read; the watcher is kept only until the call ends.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, calls_.get(),
                     [](QDBusPendingCallWatcher* finished) { finished->deleteLater(); });
}

} // namespace kestrune
