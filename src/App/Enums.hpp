#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The scheme a window is drawn in. Kept out of the QML namespace below: its Light and Dark would
// clash there with Appearance's, since QML reads enum keys unscoped.
namespace kestrune::Schemes {
Q_NAMESPACE

enum class ColorScheme { Light, Dark };
Q_ENUM_NS(ColorScheme)

} // namespace kestrune::Schemes

namespace kestrune::Enums {
Q_NAMESPACE
QML_NAMED_ELEMENT(Enums)

// The window appearance the user picks; System follows the desktop.
enum class Appearance { System, Light, Dark };
Q_ENUM_NS(Appearance)

using ColorScheme = Schemes::ColorScheme;

enum class DetailTextSize { Small, Medium, Large, XLarge };
Q_ENUM_NS(DetailTextSize)

enum class AgentRuntimeState { NeedsInput, Working, Idle, Inactive, Completed, Failed, Blocked };
Q_ENUM_NS(AgentRuntimeState)

enum class InferenceProvider { Zori, AppleIntelligence };
Q_ENUM_NS(InferenceProvider)

// How a prompt sent from the composer runs: a turn (or queued behind the running one), an
// interjection into the running turn, or at once, cancelling the running turn.
enum class SubmitMode { Auto, Interject, SendNow };
Q_ENUM_NS(SubmitMode)

// The answers to a tool's permission request, in the order of the record's.
enum class PermissionDecision { AllowOnce, AlwaysAllowCommand, AlwaysAllowAll, Reject };
Q_ENUM_NS(PermissionDecision)

} // namespace kestrune::Enums
