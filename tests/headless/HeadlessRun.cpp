#include "HeadlessRun.hpp"

#include "Engine/Context/CharacterCount.hpp"
#include "Engine/CoreServices.hpp"
#include "Engine/Manager/SessionManager.hpp"
#include "Engine/Scrollback/CardStatus.hpp"
#include "Engine/Scrollback/RefusedCall.hpp"
#include "Engine/Session/SessionActor.hpp"
#include "Inference/Demo/DemoModeStore.hpp"
#include "Storage/ChatHistory.hpp"
#include "Support/Files.hpp"
#include "Support/ShutdownSignals.hpp"
#include "Support/Text.hpp"

#include <any>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <thread>

namespace kestrune::headless {

namespace {

constexpr std::chrono::milliseconds pollInterval{20};
constexpr std::size_t reportedCharacters = 200;
// How long a turn stopped by a signal may take to end its tool calls and write their results.
constexpr std::chrono::milliseconds stopBound{3000};

// As the window does at start: the server is asked for its models, so a session takes the one model
// one's own server lists, and none it does not list is sent to it.
void askForModelList(CoreServices& services) {
    const std::string base = services.config().config().baseURL;
    try {
        CredentialsForDestination credentials = services.vendorCredentials()->toward(base);
        services.catalog().fetchChoices(credentials, *services.http(), base);
    } catch (const std::exception&) {
        // No credential for the service: its cached list stands, as in the window.
    }
    services.config().followCatalogDefault();
}

std::string firstLine(std::string_view text) {
    const std::string line = trimmed(text.substr(0, text.find('\n')));
    return fitsCharacters(line, reportedCharacters) ? line : graphemePrefix(line, reportedCharacters) + "…";
}

// Writes what a session shows as plain lines: answers as they stream, every other card once it is
// settled. Cards the session held before the prompt are not written.
class CardPrinter {
  public:
    CardPrinter(std::ostream& out, const SessionSnapshot& before) : out_(out) {
        for (const Scrollback::Card& card : before.scrollback)
            known_.insert(card->id);
    }

    void show(const SessionSnapshot& snapshot) {
        for (const Scrollback::Card& card : snapshot.scrollback) {
            if (known_.contains(card->id))
                continue;
            switch (card->kind) {
            case ScrollbackEntryKind::assistant:
                showAnswer(*card);
                break;
            case ScrollbackEntryKind::tool:
            case ScrollbackEntryKind::subagent:
                if (settled(*card))
                    report(*card, "[" + std::string(rawValue(card->kind)) + " " +
                                      card->toolName.value_or(card->title) + " · " + shownStatus(*card) +
                                      "] " + firstLine(card->body));
                break;
            case ScrollbackEntryKind::system:
                report(*card, "[" + card->title + "] " + firstLine(card->body));
                break;
            case ScrollbackEntryKind::error:
                report(*card, "[error] " + card->title + ": " + firstLine(card->body));
                break;
            case ScrollbackEntryKind::user:
            case ScrollbackEntryKind::thinking:
            case ScrollbackEntryKind::todo:
                break;
            }
        }
        out_.flush();
    }

    void endLine() {
        if (lineOpenedBy_)
            out_ << "\n";
        lineOpenedBy_.reset();
    }

  private:
    // Neither streaming, nor waiting for its round or for the answer to its permission question.
    static bool settled(const ScrollbackEntry& card) {
        return !card.isStreaming && card.status != CardStatus::running &&
               card.status != CardStatus::pending && card.status != CardStatus::awaitingApproval;
    }

    // A call refused before it ran ends as such, not as one that failed.
    static std::string shownStatus(const ScrollbackEntry& card) {
        if (card.status == CardStatus::error && refusedCallBody(card.body))
            return "refused";
        return card.status.value_or("done");
    }

    void showAnswer(const ScrollbackEntry& card) {
        std::size_t& printed = printedText_[card.id];
        if (card.body.size() > printed &&
            card.body.str().compare(0, printed, card.body.str(), 0, printed) == 0) {
            out_ << std::string_view(card.body).substr(printed);
            printed = card.body.size();
            if (card.body.ends_with('\n'))
                lineOpenedBy_.reset();
            else
                lineOpenedBy_ = card.id;
        }
        // Only the answer that left the line open closes it: an earlier, finished answer seen again
        // on a later poll must not cut the one still streaming.
        if (!card.isStreaming && lineOpenedBy_ == card.id)
            endLine();
    }

    void report(const ScrollbackEntry& card, const std::string& line) {
        if (!reported_.insert(card.id).second)
            return;
        endLine();
        out_ << line << "\n";
    }

    std::ostream& out_;
    std::set<std::string> known_;
    std::set<std::string> reported_;
    std::map<std::string, std::size_t> printedText_;
    // The answer whose text the last output left mid-line.
    std::optional<std::string> lineOpenedBy_;
};

CoreServices::Options serviceOptions(const HeadlessOptions& options) {
    CoreServices::Options services;
    if (options.home)
        services.paths = ZoriPaths(*options.home, *options.home / "support");
    services.mainExecutor = std::make_shared<SerialExecutor>();
    // Nothing of the desktop: defaults and secrets live as long as the run.
    services.defaults = std::make_shared<MemoryDefaults>();
    services.secrets = std::make_shared<MemorySecretStore>();
    services.openUrl = [](const std::string&) {};
    DemoModeStore(services.defaults).setActive(options.demo);
    return services;
}

int exitCodeFor(AgentRuntimeState state) {
    switch (state) {
    case AgentRuntimeState::completed:
        return 0;
    case AgentRuntimeState::failed:
        return 1;
    default:
        return 2;
    }
}

} // namespace

HeadlessArguments parseHeadlessArguments(const std::vector<std::string>& arguments) {
    HeadlessOptions options;
    options.workspace = std::filesystem::current_path();
    std::vector<std::string> words;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        if (argument == "--") {
            words.insert(words.end(), arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                         arguments.end());
            break;
        }
        if (argument == "--demo")
            options.demo = true;
        else if (argument == "--yes")
            options.approve = true;
        else if (argument == "--home" && hasValue)
            options.home = arguments[++i];
        else if (argument == "--workspace" && hasValue)
            options.workspace = arguments[++i];
        else if (argument == "--session" && hasValue)
            options.sessionId = arguments[++i];
        else if (argument == "--base-url" && hasValue)
            options.baseUrl = arguments[++i];
        else if (argument == "--rewind" && hasValue) {
            const std::string& number = arguments[++i];
            std::int64_t target = -1;
            const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), target);
            if (error != std::errc() || end != number.data() + number.size() || target < 0)
                return {std::nullopt, "--rewind takes a prompt number: " + number};
            options.rewindTo = target;
        } else if (argument.starts_with("--"))
            return {std::nullopt, "unknown option or missing value: " + argument};
        else
            words.push_back(argument);
    }
    options.prompt = trimmed(joined(words, " "));
    if (options.prompt.empty() && !options.rewindTo)
        return {std::nullopt, "no prompt given"};
    if (!options.prompt.empty() && options.rewindTo)
        return {std::nullopt, "--rewind takes no prompt"};
    if (options.demo && options.baseUrl)
        return {std::nullopt, "--demo and --base-url exclude each other"};
    return {std::move(options), {}};
}

std::string_view headlessUsage() {
    return "usage: kestrune-headless [--home DIR] [--workspace DIR] [--session ID] [--demo | --base-url "
           "URL]\n"
           "                         [--yes] [--] PROMPT...\n"
           "       kestrune-headless [--home DIR] [--workspace DIR] --session ID --rewind N\n"
           "Runs one prompt through a session and prints the streamed answer and the tool cards, or\n"
           "rewinds the session's conversation and files to its prompt N (from 0).\n"
           "The model service's key comes from VEZ_API_KEY; --base-url writes an empty config.toml into an\n"
           "agent home that has none, since the API base override applies only beside one.\n";
}

int runHeadless(const HeadlessOptions& options, std::ostream& out) {
    // The configuration reads its API base override from the environment when the manager loads it.
    if (options.baseUrl)
        ::setenv("ZORI_CLI_CHAT_PROXY_BASE_URL", options.baseUrl->c_str(), 1);
    CoreServices::Options serviceSetup = serviceOptions(options);
    // SIGINT, SIGTERM or SIGHUP stop the turn in order (its open tool round closed, the results
    // written); the services then end what the tools left running.
    std::atomic<int> shutdownSignal{0};
    const ShutdownSignalWatcher signals(serviceSetup.mainExecutor,
                                        [&shutdownSignal](int signal) { shutdownSignal = signal; });
    CoreServices services(std::move(serviceSetup));
    const std::shared_ptr<PermissionBroker> broker = services.permissionBroker();
    const std::uint64_t permissions = services.eventBus()->subscribe(
        "Kestrune.permission", [broker, approve = options.approve](const std::any& payload) {
            if (const auto* request = std::any_cast<PermissionRequest>(&payload))
                broker->resolve(request->id,
                                approve ? PermissionDecision::allowOnce : PermissionDecision::reject);
        });

    // The configuration takes the override only beside a config.toml: an empty one is all defaults.
    if (options.baseUrl && !std::filesystem::exists(services.paths().configFile())) {
        std::filesystem::create_directories(services.paths().configFile().parent_path());
        writeFileAtomically(services.paths().configFile(), "");
    }
    SessionManager manager(services);
    manager.bootstrap();
    if (!options.demo)
        askForModelList(services);
    const std::string workspace = std::filesystem::absolute(options.workspace).lexically_normal().string();
    const std::shared_ptr<SessionActor> session = manager.createOrLoadSession(workspace, options.sessionId);
    const std::filesystem::path history =
        services.paths().sessionDirectory(workspace, session->id()) / ChatHistory::fileName;
    if (options.rewindTo) {
        const RewindResult rewound = session->rewindToPrompt(*options.rewindTo, RewindMode::all, false);
        out << "session " << session->id() << "\nrewound to prompt " << *options.rewindTo << "\n";
        for (const std::string& file : rewound.revertedFiles)
            out << "reverted " << file << "\n";
        out << "history: " << history.string() << "\n";
        return 0;
    }
    CardPrinter printer(out, *session->snapshot());
    out << "session " << session->id() << "\n> " << options.prompt << "\n";

    const SubmitResult result = session->submit(options.prompt, {}, SubmitMode::auto_);
    std::shared_ptr<const SessionSnapshot> snapshot = session->snapshot();
    int stoppedBy = 0;
    while (snapshot->isRunning) {
        if (!stoppedBy && shutdownSignal.load() != 0) {
            stoppedBy = shutdownSignal.load();
            session->stopTurnAndWait(stopBound);
        }
        printer.show(*snapshot);
        std::this_thread::sleep_for(pollInterval);
        snapshot = session->snapshot();
    }
    printer.show(*snapshot);
    printer.endLine();
    services.eventBus()->unsubscribe(permissions);

    const SessionSummary& summary = snapshot->summary;
    out << "--- " << rawValue(snapshot->state) << " · " << snapshot->activityLine << "\n";
    out << "history: "
        << (services.paths().sessionDirectory(summary.info.cwd, summary.info.id) / ChatHistory::fileName)
               .string()
        << "\n";
    if (stoppedBy)
        return 128 + stoppedBy;
    if (result.kind != SubmitResult::Kind::startedModelTurn)
        return 0;
    return exitCodeFor(snapshot->state);
}

} // namespace kestrune::headless
