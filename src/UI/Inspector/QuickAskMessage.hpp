#pragma once

#include <QString>

#include <optional>

namespace kestrune {

// One message of a Quick Ask side chat: a question as sent, or an answer as received so far. The
// text is a QString so that a streamed answer grows by appending, and views share it without copies.
struct QuickAskMessage {
    enum class Role { user, assistant };

    QString id;
    Role role = Role::user;
    QString text;
    // The answer may still grow; questions never stream.
    bool isStreaming = false;
    // A failure or cancellation note shown under an answer.
    std::optional<QString> error;

    bool operator==(const QuickAskMessage&) const = default;
};

} // namespace kestrune
