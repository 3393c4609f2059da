/*
 * Wires the gate, runner and task registry together for tests of the shell tools, with a temporary
 * workspace and in-memory preferences. The tool under test runs on a second thread whenever it has
 * to ask the user, while the test thread pumps the manual main executor, sees the question and
 * answers it through the broker. Terminal tool preference, event bus and process groups are shared
 * by these services, so a change made through one is seen by the others.
 */
#pragma once

#include "Support/Defaults.hpp"
#include "Tools/Background/BackgroundTaskRegistry.hpp"
#include "Tools/Background/ShellRunner.hpp"
#include "Tools/Shell/ShellCommandGate.hpp"
#include "Tools/ToolNotifications.hpp"
#include "Tools/ToolsTestSupport.hpp"
#include "support/ChildProcesses.hpp"
#include "support/ShownPrompts.hpp"
#include "support/TempDir.hpp"

#include <atomic>
#include <future>

namespace kestrune::testkit {

// The services behind the shell tools, on a temporary workspace; every process they start is gone after
// the test.
class ShellToolTest : public NoLeftoverChildrenTest {
  protected:
    ShellToolTest() {
        bus->subscribe(std::string(ToolNotifications::terminalToolsEnabledByPrompt),
                       [this](const std::any&) { ++enabledByPrompt; });
    }

    ToolResult run(const ToolExecutor& tool, const Json& arguments, std::stop_token stop = {}) const {
        return tool.run(arguments.dump(), toolContext(workspace.path()), stop);
    }
    std::future<ToolResult> runAsync(const ToolExecutor& tool, const Json& arguments) const {
        // The arguments are copied into the task but the tool is held by reference, so it must
        // outlive the returned future.
        return std::async(std::launch::async, [this, &tool, arguments] { return run(tool, arguments); });
    }
    // Turns terminal tools off, runs the tool, and answers the request to turn them on.
    ToolResult runAnswering(const ToolExecutor& tool, const Json& arguments, bool answer) {
        preference->setEnabled(false);
        // Counting from the present number lets one test ask several times without mistaking an
        // earlier question for the new one.
        std::size_t before = shown.size();
        auto result = runAsync(tool, arguments);
        // The question is delivered only while this thread pumps, which is why the tool cannot run
        // here: it would block waiting for an answer nobody could give.
        EXPECT_TRUE(pumpUntil(*main, [&] { return shown.size() > before; }));
        EXPECT_EQ(shown.all().back().commandPreview, arguments.value("command", ""));
        testkit::answerShown(*broker, answer);
        ToolResult answered = result.get();
        // Delivers what the tool announced.
        main->runPending();
        return answered;
    }
    std::shared_ptr<const ShellCommandGate>
    gateWith(std::shared_ptr<const WorkspaceAccessStore> access) const {
        return std::make_shared<ShellCommandGate>(preference, broker, bus, std::move(access));
    }

    TempDir workspace;
    std::shared_ptr<ManualExecutor> main = std::make_shared<ManualExecutor>();
    std::shared_ptr<EventBus> bus = std::make_shared<EventBus>(main);
    std::shared_ptr<ShellToolsPreference> preference =
        std::make_shared<ShellToolsPreference>(std::make_shared<MemoryDefaults>());
    std::shared_ptr<TerminalToolsEnableBroker> broker =
        std::make_shared<TerminalToolsEnableBroker>(main, bus, preference);
    // Members are initialised in order of declaration, and gateWith reads the preference, broker
    // and bus, so those must stay above this line.
    std::shared_ptr<const ShellCommandGate> gate = gateWith(std::make_shared<WorkspaceAccessStore>());
    TempDir groupRecords;
    std::shared_ptr<ProcessGroups> groups =
        std::make_shared<ProcessGroups>(ProcessGroupRecordFolder(groupRecords.path()));
    // The workspace doubles as the home folder, which keeps tool folders of the real home out of
    // PATH.
    std::shared_ptr<const ShellEnvironment> environment =
        std::make_shared<ShellEnvironment>(workspace.path());
    std::shared_ptr<const ShellRunner> runner = std::make_shared<ShellRunner>(environment, groups);
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::shared_ptr<BackgroundTaskRegistry> tasks =
        std::make_shared<BackgroundTaskRegistry>(environment, clock, groups);
    PostedPayloads<EnableTerminalToolsRequest> shown{*bus, ToolNotifications::enableTerminalTools};
    std::atomic<int> enabledByPrompt{0};
};

} // namespace kestrune::testkit
