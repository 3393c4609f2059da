#pragma once

#include "Inference/InferenceBackend.hpp"
#include "Model/Vendor/VendorCredentials.hpp"
#include "Support/Text.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::testkit {

// The smallest image a prompt can carry: a PNG signature as a data URL.
inline constexpr std::string_view tinyPng = "data:image/png;base64,iVBORw0KGgo=";

// Everything a stream delivered, as readable lines, and the error it ended with: its text, and the
// error itself for checks of its type.
struct StreamResult {
    std::vector<std::string> events;
    std::optional<std::string> error;
    std::exception_ptr failure;

    // The error the stream ended with, when it is of type `Error`.
    template <typename Error> std::optional<Error> failureAs() const {
        if (!failure) {
            return std::nullopt;
        }
        try {
            std::rethrow_exception(failure);
        } catch (const Error& error) {
            return error;
        } catch (...) {
        }
        return std::nullopt;
    }
};

inline StreamResult drain(SampleStream& stream) {
    StreamResult result;
    try {
        while (auto event = stream.next()) {
            result.events.push_back(describe(*event));
        }
    } catch (const std::exception& error) {
        result.error = error.what();
        result.failure = std::current_exception();
    }
    return result;
}

inline StreamResult drain(SampleStream&& stream) {
    return drain(stream);
}

// A message with only the members a request's body or prompt is built from.
inline ConversationMessage message(MessageRole role, std::string content,
                                   std::vector<MessageContentPart> parts = {}) {
    ConversationMessage result;
    result.role = role;
    result.content = std::move(content);
    result.parts = std::move(parts);
    return result;
}

// An expected-events fixture: one event per line in describe() form.
inline std::vector<std::string> expectedEvents(const std::string& name) {
    return splitLines(trimmed(readFixture("inference/" + name)));
}

// Tokens handed out in order; a forced refresh takes the next one, or fails when `refreshFails`.
class FakeTokens : public VendorCredentials {
  public:
    std::optional<std::string> token = "token-1";
    std::optional<std::string> refreshFailure;
    std::optional<std::string> forcedToken = "token-2";

    std::string bearerToken(bool forceRefresh) override {
        std::lock_guard lock(mutex_);
        calls_.push_back(forceRefresh);
        auto& source = forceRefresh ? forcedToken : token;
        if (refreshFailure && !forceRefresh) {
            throw CredentialsUnavailable("refresh failed", refreshFailure);
        }
        if (!source) {
            throw CredentialsUnavailable("No credentials");
        }
        return *source;
    }
    std::optional<BrowserIdentity> browserIdentity() const override {
        std::lock_guard lock(mutex_);
        return browserSession ? std::optional(BrowserIdentity{}) : std::nullopt;
    }
    bool isAuthenticated() const override {
        std::lock_guard lock(mutex_);
        return token.has_value();
    }
    // The token is a browser sign-in's, not an API key.
    bool browserSession = false;

    std::vector<bool> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<bool> calls_;
};

} // namespace kestrune::testkit
