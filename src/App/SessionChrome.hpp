#pragma once

#include "Engine/Session/SessionSnapshot.hpp"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kestrune {

// What the toolbar and the title bar show of the shown session. Modes are the engine's raw values
// ("high", "plan", "ask"). Empty: no session, "Ready".
class SessionChrome {
    Q_GADGET
    QML_VALUE_TYPE(sessionChrome)
    Q_PROPERTY(QString sessionId MEMBER sessionId)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString subtitle MEMBER subtitle)
    Q_PROPERTY(QString modelId MEMBER modelId)
    Q_PROPERTY(QString reasoningEffort MEMBER reasoningEffort)
    Q_PROPERTY(QString agentMode MEMBER agentMode)
    Q_PROPERTY(QString permissionMode MEMBER permissionMode)
    Q_PROPERTY(bool planModeActive MEMBER planModeActive)
    Q_PROPERTY(bool isRunning MEMBER isRunning)
    Q_PROPERTY(QString activityLabel MEMBER activityLabel)

  public:
    QString sessionId;
    QString title;
    QString subtitle;
    QString modelId;
    QString reasoningEffort = QStringLiteral("high");
    QString agentMode = QStringLiteral("normal");
    QString permissionMode = QStringLiteral("ask");
    bool planModeActive = false;
    bool isRunning = false;
    QString activityLabel = QStringLiteral("Ready");

    // The chrome of `snapshot`; the empty chrome for none.
    static SessionChrome of(const std::optional<SessionSnapshot>& snapshot);

    bool operator==(const SessionChrome&) const = default;
};

} // namespace kestrune
