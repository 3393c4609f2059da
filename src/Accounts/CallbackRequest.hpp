#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// The query of the browser's redirect to the loopback server.
struct LoopbackCallback {
    std::optional<std::string> code;
    std::optional<std::string> state;
    std::optional<std::string> error;

    bool operator==(const LoopbackCallback&) const = default;

    // Neither a code nor an error: answered, but it does not end the wait (a favicon request...).
    bool isEmpty() const { return !code && !error; }
};

// Reads the request line of an HTTP request (origin or absolute form) aimed at ".../callback".
LoopbackCallback parseCallbackRequest(std::string_view requestText);

// The whole HTTP answer to one callback request.
std::string callbackResponse(const LoopbackCallback& callback);

} // namespace kestrune
