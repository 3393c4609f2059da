#pragma once

#include "Inference/AccessTokenProvider.hpp"
#include "Inference/InferenceBackend.hpp"
#include "Support/Text.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::testkit {

// Everything a stream delivered, as readable lines, and the error it ended with.
struct StreamResult {
    std::vector<std::string> events;
    std::optional<std::string> error;
};

inline StreamResult drain(SampleStream& stream) {
    StreamResult result;
    try {
        while (auto event = stream.next()) {
            result.events.push_back(describe(*event));
        }
    } catch (const StreamError& error) {
        result.error = error.what();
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
class FakeTokens : public AccessTokenProvider {
  public:
    std::optional<std::string> token = "token-1";
    std::optional<std::string> refreshFailure;
    std::optional<std::string> forcedToken = "token-2";

    std::string validAccessToken(bool forceRefresh) override {
        std::lock_guard lock(mutex_);
        calls_.push_back(forceRefresh);
        auto& source = forceRefresh ? forcedToken : token;
        if (refreshFailure && !forceRefresh) {
            throw AccessTokenUnavailable(refreshFailure);
        }
        if (!source) {
            throw AccessTokenUnavailable();
        }
        return *source;
    }

    std::vector<bool> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<bool> calls_;
};

} // namespace kestrune::testkit
