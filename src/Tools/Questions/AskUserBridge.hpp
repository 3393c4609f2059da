#pragma once

#include "Model/Records/UserPrompts.hpp"
#include "Support/Clock.hpp"
#include "Support/EventBus.hpp"
#include "Support/OneShot.hpp"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

namespace kestrune {

// The user's answers: question id (or display text) to the chosen labels or typed texts. Empty means
// declined.
using AskUserAnswers = std::map<std::string, std::vector<std::string>>;

// Puts a session's questions to the user and waits for the answers. Several prompts may wait at once,
// each under its own id; each waiter is resumed exactly once, by the first of the answer, the timeout
// and the cancellation of the asking turn.
class AskUserBridge {
  public:
    static constexpr std::chrono::seconds answerTimeout{600};

    // `bus` delivers on the main executor; `clock` measures the timeout.
    AskUserBridge(std::shared_ptr<EventBus> bus, std::shared_ptr<Clock> clock);

    // Blocks. Parks the prompt's waiter, then announces the prompt as "Kestrune.askUser" (payload: the
    // AskUserPrompt), so an answer can never come before its waiter. Answers empty after answerTimeout,
    // and at once when `stop` is requested; either way "Kestrune.promptWithdrawn" (the prompt's id) tells
    // the interface to close the question.
    AskUserAnswers request(const std::string& sessionId, std::vector<AskUserQuestion> questions,
                           std::stop_token stop = {});

    // Any thread: the interface's answer (its Cancel sends an empty map). False when no prompt of that
    // id is waiting: unknown, already answered, timed out or withdrawn.
    bool resolve(const std::string& promptId, AskUserAnswers answers);

  private:
    struct Waiter {
        OneShot<AskUserAnswers> answers;
        // Ends the wait of the asking thread once the answers are in.
        std::stop_source answered;
    };

    std::shared_ptr<Waiter> take(const std::string& promptId);

    std::shared_ptr<EventBus> bus_;
    std::shared_ptr<Clock> clock_;
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Waiter>> waiters_;
};

} // namespace kestrune
