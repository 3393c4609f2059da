/*
 * Picks one sentence for each failure kind and stores it as the exception's what() text, as UTF-8,
 * which is where text() reads it back from.
 */
#include "ZoriSttError.hpp"

namespace kestrune {

namespace {

QString textOf(ZoriSttError::Kind kind, const QString& connectMessage) {
    switch (kind) {
    case ZoriSttError::Kind::connectFailed:
        return connectMessage;
    case ZoriSttError::Kind::notAuthenticated:
        return QStringLiteral("Sign in to use Zori voice input.");
    case ZoriSttError::Kind::invalidURL:
        return QStringLiteral("Invalid STT endpoint.");
    case ZoriSttError::Kind::notReady:
        return QStringLiteral("STT session not ready.");
    case ZoriSttError::Kind::closed:
        return QStringLiteral("STT connection closed.");
    }
    // Reached only by a value outside the enumeration; without a default label, a compiler can
    // warn about a kind that has no sentence.
    return {};
}

} // namespace

ZoriSttError::ZoriSttError(Kind kind, const QString& connectMessage)
    : std::runtime_error(textOf(kind, connectMessage).toStdString()), kind_(kind) {}

} // namespace kestrune
