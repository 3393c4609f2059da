// The real program on a throw-away home with a model server of one's own behind basic authorisation,
// its base typed with the user's name and password in it. The server lists its models, then fails a
// turn with an error page; the base is then typed without its version, which the server answers only
// with (the program says so on standard error); then the server is gone and a turn cannot connect. Once the
// program has quit, no file under the agent home, the application-support and settings folders holds the
// password but config.toml, and neither does anything the program printed.
#include "AsTheProgram.hpp"

#include "App/AppProgram.hpp"
#include "Engine/CoreServices.hpp"
#include "Model/Configuration/ConfigStore.hpp"
#include "Model/Configuration/ZoriPaths.hpp"
#include "support/ChatStreamReplies.hpp"
#include "support/FakeHttpServer.hpp"

#include <QTimer>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

constexpr int patience = 30000;
constexpr std::string_view password = "S3cretPw";

std::string contentsOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Standard output and error sent to a file for as long as it lives, as a terminal would show them; shown
// after all when the test failed meanwhile (the failure is among them).
class CapturedOutput {
  public:
    explicit CapturedOutput(std::filesystem::path file) : file_(std::move(file)) {
        std::fflush(stdout);
        std::fflush(stderr);
        const int capture = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        for (int stream : {STDOUT_FILENO, STDERR_FILENO}) {
            saved_.push_back(::dup(stream));
            ::dup2(capture, stream);
        }
        ::close(capture);
    }
    ~CapturedOutput() {
        std::fflush(stdout);
        std::fflush(stderr);
        for (int stream : {STDOUT_FILENO, STDERR_FILENO}) {
            ::dup2(saved_[std::size_t(stream - STDOUT_FILENO)], stream);
            ::close(saved_[std::size_t(stream - STDOUT_FILENO)]);
        }
        if (QTest::currentTestFailed()) {
            std::fputs(contentsOf(file_).c_str(), stderr);
        }
    }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

  private:
    std::filesystem::path file_;
    std::vector<int> saved_;
};

// The shown session's cards, as one text.
QString shownCards(AppModel& app) {
    QString text;
    if (const auto snapshot = app.activeSessionSnapshot()) {
        for (const auto& card : snapshot->scrollback) {
            text += QString::fromStdString(card->title + "\n" + card->body + "\n");
        }
    }
    return text;
}

class ProgramSecretInBaseUrl : public QObject {
    Q_OBJECT

  private slots:
    void noFileOrLineHoldsThePasswordButConfigToml() {
        const ZoriPaths paths = ZoriPaths::fromEnvironment();
        const std::filesystem::path home = qEnvironmentVariable("HOME").toStdString();
        const std::filesystem::path printed =
            home.parent_path() / (home.filename().string() + "-printed.txt");
        auto server = std::make_unique<FakeHttpServer>();
        server->answer("/v1/models", [](const RecordedRequest&) {
            return FakeReply::withBody(200,
                                       R"({"object":"list","data":[{"id":"alpha-7b","object":"model"}]})");
        });
        const std::string errorPage = "<!DOCTYPE html><html><body>Internal Server Error</body></html>";
        server->enqueue("/v1/chat/completions", FakeReply::withBody(500, errorPage));
        server->enqueue("/chat/completions", FakeReply::withBody(404, "404 page not found"));
        server->enqueue("/v1/chat/completions", answerReply("Answered under /v1."));
        const std::string place = "127.0.0.1:" + std::to_string(server->port());
        const std::string typed = "http://alice:" + std::string(password) + "@" + place;
        qunsetenv("ZORI_CLI_CHAT_PROXY_BASE_URL");
        qunsetenv("VEZ_API_KEY");
        qputenv("no_proxy", "127.0.0.1");
        qputenv("NO_PROXY", "127.0.0.1");
        std::ofstream(paths.configFile()) << "[endpoints]\ncli_chat_proxy_base_url = \"" << typed
                                          << "/v1\"\n\n[models]\ndefault = \"alpha-7b\"\n";
        const std::filesystem::path folder = paths.home() / "Behind basic auth";
        std::filesystem::create_directories(folder);
        QString shown;
        {
            CapturedOutput captured(printed);
            auto program = AppProgram::start(qApp);
            QVERIFY(program);
            QVERIFY(shownMainWindow(*program));
            AppModel& app = program->model();
            QTRY_VERIFY_WITH_TIMEOUT(app.isReady(), patience);
            QTRY_COMPARE_WITH_TIMEOUT(app.statusMessage(),
                                      QString::fromStdString("Ready · model server at " + place), patience);

            app.newSession(folder.string());
            QTRY_VERIFY_WITH_TIMEOUT(app.activeSessionSnapshot(), patience);
            const QString session = app.selectedSessionId();
            QVERIFY(app.send(session, QStringLiteral("First, an error page")));
            QTRY_VERIFY_WITH_TIMEOUT(
                shownCards(app).contains(QStringLiteral("failed and answered with an error page")), patience);

            // Without its version: the server answers only with it.
            app.coreServices().config().setBaseURL(typed);
            QVERIFY(app.send(session, QStringLiteral("Then without the version")));
            QTRY_VERIFY_WITH_TIMEOUT(shownCards(app).contains(QStringLiteral("Answered under /v1.")),
                                     patience);

            // The server is gone: nothing answers at its address.
            server.reset();
            QVERIFY(app.send(session, QStringLiteral("Then nobody answers")));
            QTRY_VERIFY_WITH_TIMEOUT(shownCards(app).contains(QStringLiteral("Could not connect")), patience);
            shown = shownCards(app) + app.statusMessage();

            QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
            QCoreApplication::exec();
            program.reset();
        }

        const std::string output = contentsOf(printed);
        QVERIFY2(output.find("has no chat-completions path") != std::string::npos, output.c_str());
        QVERIFY2(output.find(password) == std::string::npos, output.c_str());
        std::size_t searched = 0;
        bool historySearched = false;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home)) {
            if (!entry.is_regular_file()) {
                continue;
            }
            ++searched;
            const std::string contents = contentsOf(entry.path());
            if (entry.path().filename() == "chat_history.jsonl") {
                // The server is named there all the same, as it is shown.
                historySearched =
                    contents.find("The server at http://" + place + "/v1 failed") != std::string::npos;
            }
            const bool holds = contents.find(password) != std::string::npos;
            QVERIFY2(holds == (entry.path() == paths.configFile()), entry.path().c_str());
        }
        QVERIFY(historySearched);
        QVERIFY2(!shown.contains(QString::fromStdString(std::string(password))), qPrintable(shown));
        QVERIFY(std::filesystem::exists(home / "data/Kestrune/SessionCache.store"));
        QVERIFY(std::filesystem::exists(home / "config/Kestrune/defaults.json"));
        QVERIFY(searched > 5);
    }
};

} // namespace

int main(int argc, char* argv[]) {
    return runAsTheProgram<ProgramSecretInBaseUrl>(argc, argv);
}

#include "ProgramSecretInBaseUrl.moc"
