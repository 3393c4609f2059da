#pragma once

#include "Support/EventBus.hpp"
#include "Support/Executor.hpp"
#include "Support/OneShot.hpp"
#include "Tools/Shell/ShellToolsPreference.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace kestrune {

// The request to turn terminal tools on before a command runs; the payload of
// "Kestrune.enableTerminalTools".
struct EnableTerminalToolsRequest {
    std::string id;
    std::string commandPreview;
    std::string summary;

    bool operator==(const EnableTerminalToolsRequest&) const = default;
};

// Asks the user to turn terminal tools on. At most one request is shown: commands that need the switch
// while it is shown wait for the same answer (the calls of one reply all run, or none). All changes
// happen on the main executor. Make it with std::make_shared.
class TerminalToolsEnableBroker : public std::enable_shared_from_this<TerminalToolsEnableBroker> {
  public:
    static constexpr std::string_view requestSummary = "Shell required for this step";

    TerminalToolsEnableBroker(std::shared_ptr<Executor> mainExecutor, std::shared_ptr<EventBus> bus,
                              std::shared_ptr<ShellToolsPreference> preference);
    // Answers a request still waiting no.
    ~TerminalToolsEnableBroker();
    TerminalToolsEnableBroker(const TerminalToolsEnableBroker&) = delete;
    TerminalToolsEnableBroker& operator=(const TerminalToolsEnableBroker&) = delete;

    // Any thread; blocks until answered. True at once while terminal tools are on; joins the request
    // shown, if any. A stop answers this caller false and withdraws the request once no caller waits for
    // it (announcing "Kestrune.promptWithdrawn").
    bool requestEnable(const std::string& commandPreview, std::stop_token stop = {});

    // Main executor: the user's answer to `requestId`, only when it is the request shown; false
    // otherwise (and a yes then turns nothing on: the answer belonged to a request that is gone).
    bool resolve(const std::string& requestId, bool enable);

    std::optional<EnableTerminalToolsRequest> pending() const;
    // How many callers wait for the answer to the request shown.
    std::size_t waitingCount() const;

  private:
    using Waiter = std::shared_ptr<OneShot<bool>>;

    void present(EnableTerminalToolsRequest request, Waiter waiter);
    void leave(const Waiter& waiter);

    std::shared_ptr<Executor> mainExecutor_;
    std::shared_ptr<EventBus> bus_;
    std::shared_ptr<ShellToolsPreference> preference_;
    mutable std::mutex mutex_;
    std::optional<EnableTerminalToolsRequest> pending_;
    // Everyone waiting for the answer to `pending_`.
    std::vector<Waiter> waiters_;
};

} // namespace kestrune
