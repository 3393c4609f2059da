// The rules summary: its hash, the text the model is asked to summarise, the teasers, the cache, the
// request at a fake model service and how the streamed summary lands, fails and is superseded; and
// what the summary card shows for each state.
#include "AppTestRegistry.hpp"
#include "RulesFixture.hpp"
#include "Support/CryptoLibrary.hpp"
#include "Support/Text.hpp"
#include "Support/Uuid.hpp"
#include "UI/Inspector/RulesSummaryCardState.hpp"
#include "UI/Inspector/RulesSummaryText.hpp"

#include <QSignalSpy>
#include <QtTest>

using namespace kestrune;
using namespace kestrune::testkit;
using AgentsFile = SystemPromptBuilder::AgentsFile;

namespace {

// Fills the entry in the order path, body, global flag, name. The name ends up in the model's
// input as the heading "### Project (ws)", so tests that compare that text pass their own name.
AgentsFile project(const std::string& path, const std::string& body, const std::string& name = "ws") {
    return {path, body, false, name};
}

// The path here does not reach the model's input: the heading of a global file reads
// "~/.zori/AGENTS.md" whatever absolute path the entry carries.
AgentsFile global(const std::string& body) {
    return {"/h/.zori/AGENTS.md", body, true, "Global"};
}

// Counts pieces, not bytes or characters: 20000 pieces of "e" with a combining accent are 20000
// characters, 40000 code points and 60000 bytes.
std::string repeated(std::string_view piece, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += piece;
    }
    return text;
}

// Comparing as QString makes QtTest print both texts on a mismatch, which matters for the long
// inputs below.
QString toQString(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

// QtTest runs the private slots in order, and a slot with a "_data" twin once per row. The class
// has no fields: each test builds the fixture, folder or card it needs itself, so a test must
// queue its own replies and write its own files.
class RulesSummaryTest : public QObject {
    Q_OBJECT

  private slots:
    // --- The source hash: paths, bodies and order all count.

    void theHashNamesPathsBodiesAndOrder() {
        // The standard SHA-256 test vector for "abc". It fixes lowercase hex as the form, which
        // the cache relies on because the hash is also the file name.
        QCOMPARE(toQString(sha256Hex("abc")),
                 QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
        // No files give the hash of the empty string, so no prefix or separator goes in on its
        // own.
        QCOMPARE(toQString(rulesSummarySourceHash({})), toQString(sha256Hex("")));
        // The two entries differ in their path alone, so any difference between their hashes must
        // come from the path.
        const AgentsFile a = project("/w/a/AGENTS.md", "Use tabs.\n");
        const AgentsFile b = project("/w/b/AGENTS.md", "Use tabs.\n");
        // Spells out the hashed text: path, line break, raw body, with "\n---\n" between files.
        // The blank line before the dashes is the first body's own line break followed by the
        // separator's. Changing this layout changes every hash, and summaries cached under the old
        // ones are no longer found.
        QCOMPARE(toQString(rulesSummarySourceHash({a, b})),
                 toQString(sha256Hex("/w/a/AGENTS.md\nUse tabs.\n\n---\n/w/b/AGENTS.md\nUse tabs.\n")));

        struct Case {
            const char* name;
            std::vector<AgentsFile> left;
            std::vector<AgentsFile> right;
        };
        // Each pair must hash differently. The body goes in untrimmed although the model's input
        // trims it, so "Use tabs." and "Use tabs.\n" count as two versions of the rules even
        // though the model would be sent the same text.
        const std::vector<Case> differing{
            {"same body, other path", {a}, {b}},
            {"one character of a body", {a}, {project("/w/a/AGENTS.md", "Use tabz.\n")}},
            {"untrimmed body counts", {a}, {project("/w/a/AGENTS.md", "Use tabs.")}},
            {"a folder renamed", {a}, {project("/w/a2/AGENTS.md", "Use tabs.\n")}},
            {"the order", {a, b}, {b, a}},
        };
        for (const Case& c : differing) {
            // The row's name is the failure message, since a loop over a table does not otherwise
            // say which case broke.
            QVERIFY2(rulesSummarySourceHash(c.left) != rulesSummarySourceHash(c.right), c.name);
            QCOMPARE(rulesSummarySourceHash(c.left).size(), 64u);
        }
        // The same files must give the same hash each time; a cached summary could not be found
        // again otherwise.
        QCOMPARE(toQString(rulesSummarySourceHash({a, b})), toQString(rulesSummarySourceHash({a, b})));
    }

    // --- The model's input: 12000 user-perceived characters at most.

    void aLongGlobalFileIsCutAndMarked() {
        // "é" written as e and a combining accent: two code points, one character.
        const std::string accent = "e\u0301";
        // The surrounding blanks must be trimmed before counting. If they were counted, fewer
        // accents would fit and the exact comparison below would fail.
        const std::string body = "\n  " + repeated(accent, 20000) + "  \n";
        const std::string input = rulesSummaryInput({global(body), project("/w/AGENTS.md", "Project rule")});
        const std::string heading = "### Global (~/.zori/AGENTS.md)\n";
        QCOMPARE(graphemeCount(heading), 31u);
        // The heading counts against the budget: 31 characters of heading leave 12000 - 31 = 11969
        // accented ones. The mark "\n…" comes on top of the 12000, and the cut falls between whole
        // characters, so no accent is parted from its letter.
        QCOMPARE(toQString(input), toQString(heading + repeated(accent, 12000 - 31) + "\n…"));
        // The first file used up the budget, so the second is left out altogether, heading
        // included.
        QVERIFY(input.find("Project") == std::string::npos);
    }

    // firstBody is the length of the first file's body alone. Rows written as N - 16 therefore
    // give a first block of N characters once the heading is added.
    void theBudgetDecidesWhichFilesGo_data() {
        QTest::addColumn<int>("firstBody");
        QTest::addColumn<bool>("secondIncluded");
        QTest::addColumn<bool>("marked");
        // The heading "### Project (a)\n" is 16 characters.
        QTest::newRow("11,950-character first block leaves 48: the second is left out unmarked")
            << 11950 - 16 << false << false;
        // 12000 - 16 characters of body and 16 of heading make exactly 12000: nothing is cut, so
        // there is no mark, and nothing is left for the second file.
        QTest::newRow("a block exactly the budget is kept whole") << 12000 - 16 << false << false;
        // 12000 - 11900 - 2 for the blank line leaves 98 characters. That is room enough for a cut
        // block, unlike the 48 of the first row.
        QTest::newRow("11,900 leaves 98: the second is cut and marked") << 11900 - 16 << true << true;
        // The blocks are 26 and 216 characters, far below the budget, so both go in whole and
        // unmarked.
        QTest::newRow("small files are joined by a blank line") << 10 << true << false;
    }
    void theBudgetDecidesWhichFilesGo() {
        QFETCH(int, firstBody);
        QFETCH(bool, secondIncluded);
        QFETCH(bool, marked);
        // The first block as it must appear, heading and full body. In every row it fits the
        // budget, so the input has to start with it unchanged.
        const std::string first = "### Project (a)\n" + repeated("x", static_cast<std::size_t>(firstBody));
        const AgentsFile second = project("/w/b/AGENTS.md", repeated("y", 200), "b");
        // The second block is 16 + 200 = 216 characters: too long for the 98 left in the marked
        // row, so that row really tests the cut.
        const std::string input = rulesSummaryInput(
            {project("/w/a/AGENTS.md", repeated("x", static_cast<std::size_t>(firstBody)), "a"), second});
        QVERIFY(input.starts_with(first));
        // Inclusion and marking are checked apart because a file can be left out with no mark at
        // all, as in the first two rows.
        QCOMPARE(input.find("### Project (b)") != std::string::npos, secondIncluded);
        QCOMPARE(input.ends_with("\n…"), marked);
        if (secondIncluded) {
            QCOMPARE(input.substr(first.size(), 2), std::string("\n\n"));
        }
        if (secondIncluded && !marked) {
            QCOMPARE(toQString(input), toQString(first + "\n\n### Project (b)\n" + repeated("y", 200)));
        }
        if (marked) {
            // Works out the room as the budget does: 12000 less the first block less the two line
            // breaks. For 11900 that is 98, so the second block keeps its 16-character heading and
            // 82 of its 200 letters, followed by the mark.
            const std::size_t left = 12000 - graphemeCount(first) - 2;
            QCOMPARE(toQString(input),
                     toQString(first + "\n\n" +
                               graphemePrefix("### Project (b)\n" + repeated("y", 200), left) + "\n…"));
        }
    }

    // --- The teasers.

    void rulesTeaserJoinsUsablePreviews_data() {
        QTest::addColumn<QStringList>("bodies");
        QTest::addColumn<QString>("expected");
        // The heading line is passed over for the preview, and the two previews are joined by " ·
        // ".
        QTest::newRow("two usable previews")
            << QStringList{"# Rules\nUse tabs.", "Never push."} << QStringLiteral("Use tabs. · Never push.");
        // With no usable preview the teaser is the fallback text, not an empty string. fromUtf8
        // gets a bare pointer here, so the constant must stay NUL-terminated.
        QTest::newRow("empty and heading-less previews skipped")
            << QStringList{"Empty notes here", "   "} << QString::fromUtf8(rulesTeaserFallback.data());
        QTest::newRow("no files") << QStringList{} << QString::fromUtf8(rulesTeaserFallback.data());
        // 60 + 3 + 67 = 130 characters.
        QTest::newRow("130 characters cut to 120")
            << QStringList{QString(60, 'a'), QString(67, 'b')}
            << QString(60, 'a') + QStringLiteral(" · ") + QString(56, 'b') + QStringLiteral("…");
        // The first preview alone passes the limit: 119 letters and the ellipsis make 120, and
        // nothing of the second file shows.
        QTest::newRow("files after the limit are not read")
            << QStringList{QString(125, 'a'), QStringLiteral("later")}
            << QString(119, 'a') + QStringLiteral("…");
    }
    void rulesTeaserJoinsUsablePreviews() {
        // The limit passed below is 120 and includes the ellipsis: in the 130-character row, 60 +
        // 3 + 56 + 1 = 120.
        QFETCH(QStringList, bodies);
        QFETCH(QString, expected);
        AgentsFiles files;
        for (const QString& body : bodies) {
            // Numbers the folders by position, so the files have distinct paths as files from a
            // real folder walk would.
            files.push_back(project("/w/" + std::to_string(files.size()) + "/AGENTS.md", body.toStdString()));
        }
        QCOMPARE(toQString(rulesTeaser(files, 120)), expected);
    }

    void summaryTeaserTakesTwoLinesThatAreNotHeadings_data() {
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("expected");
        // The heading is skipped, the next two lines are trimmed of their tab and trailing blanks
        // and joined by one space, and the third bullet is dropped.
        QTest::newRow("heading and three bullets")
            << QStringLiteral("# Rules\n- Use tabs.\n\t- Never push.  \n- Ask first.")
            << QStringLiteral("- Use tabs. - Never push.");
        // Text made of headings alone gives an empty teaser. The fallback is kept for a summary
        // that is blank, as in the next row.
        QTest::newRow("only headings") << QStringLiteral("# A\n## B\n") << QString();
        QTest::newRow("whitespace") << QStringLiteral(" \n\t\n")
                                    << QString::fromUtf8(summaryTeaserFallback.data());
        // 139 letters and the ellipsis make the limit of 140, so here too the ellipsis counts
        // towards it.
        QTest::newRow("long line cut to 140") << QString(150, 'x') << QString(139, 'x') + QStringLiteral("…");
    }
    void summaryTeaserTakesTwoLinesThatAreNotHeadings() {
        QFETCH(QString, summary);
        QFETCH(QString, expected);
        QCOMPARE(toQString(summaryTeaser(summary.toStdString(), 140)), expected);
    }

    // --- The cache.

    void theCacheIgnoresBlankFilesAndWritesAtomically() {
        TempDir dir;
        // The cache lies under the first folder, home; the paths read and written below depend on
        // that.
        const ZoriPaths paths(dir.path() / "home", dir.path() / "support");
        const std::string hash = sha256Hex("x");
        // A cache folder that does not exist yet is an ordinary miss.
        QVERIFY(!loadCachedRulesSummary(paths, hash));
        // The save has to make the missing folders itself, since nothing has created them at this
        // point.
        saveCachedRulesSummary(paths, "- Use tabs.", hash);
        QVERIFY(std::filesystem::is_directory(paths.rulesSummaryCacheDirectory()));
        QCOMPARE(dir.read("home/cache/rules-summaries/" + hash + ".md"), std::string("- Use tabs."));
        // Nothing but the summary is left in the folder: the write went through a renamed temporary.
        QCOMPARE(std::distance(std::filesystem::directory_iterator(paths.rulesSummaryCacheDirectory()),
                               std::filesystem::directory_iterator()),
                 1);
        QCOMPARE(toQString(loadCachedRulesSummary(paths, hash).value_or("")), QStringLiteral("- Use tabs."));

        // A blank cache file counts as a miss, so the model can be asked again instead of the card
        // showing nothing.
        dir.write("home/cache/rules-summaries/" + hash + ".md", "   \n\t");
        QVERIFY(!loadCachedRulesSummary(paths, hash));
        // Loading trims, so a file padded by hand still gives the bare summary.
        dir.write("home/cache/rules-summaries/" + hash + ".md", "\n  - Padded.\n");
        QCOMPARE(toQString(loadCachedRulesSummary(paths, hash).value_or("")), QStringLiteral("- Padded."));
        // The byte E9 with nothing after it is not valid UTF-8. Such a file is a miss as a whole;
        // no replacement character is put in.
        dir.write("home/cache/rules-summaries/" + hash + ".md", "caf\xe9");
        QVERIFY(!loadCachedRulesSummary(paths, hash));
    }

    void aFolderInTheWayOfTheCacheIsIgnored() {
        TempDir dir;
        const ZoriPaths paths(dir.path() / "home", dir.path() / "support");
        // A plain file called "cache" makes it impossible to create the folder below it.
        dir.write("home/cache", "a file where the folder goes");
        // The save returns normally although it can write nothing: a summary that cannot be cached
        // must not become an error. An exception here would fail the test.
        saveCachedRulesSummary(paths, "summary", "abc");
        QVERIFY(!loadCachedRulesSummary(paths, "abc"));
    }

    // --- Generating: the request and how the answer lands.

    void theRequestAsksForAShortToolLessSummary() {
        // The second argument is the model config.toml names. It must be the model the summary
        // will choose, because the fake server is sent no other.
        RulesFixture rules(true, "zori-d");
        // The default is deliberately second in the list, so choosing it shows that the flag
        // counts before the position.
        rules.app.model->availableModels()->apply(
            {{"zori-x", "X", "", false, {}, {}}, {"zori-d", "D", "", true, {}, {}}});
        rules.write("w/AGENTS.md", "Use tabs.\n");
        // Queued before the session is shown, because showing it starts the generation without a
        // refresh being asked for.
        rules.server.enqueue(chatReply({"- Use ", "tabs."}));
        rules.show("s1", "w");
        QVERIFY(rules.summaryIdle());
        QCOMPARE(rules.summary().error(), QString());
        // The answer comes in two pieces, "- Use " and "tabs."; they are joined as they are, with
        // the space at the end of the first one kept.
        QCOMPARE(rules.summary().text(), QStringLiteral("- Use tabs."));
        // The hash recorded with the summary is that of the files listed now, and that match is
        // what makes it not stale.
        QCOMPARE(rules.summary().sourceHash(),
                 toQString(rulesSummarySourceHash(rules.section.agentsFiles())));
        QVERIFY(!rules.summary().isStale());

        const Json body = rules.body(0);
        QCOMPARE(toQString(body.at("model").get<std::string>()), QStringLiteral("zori-d"));
        QCOMPARE(body.at("messages").size(), 2u);
        QCOMPARE(toQString(body.at("messages")[0].at("role").get<std::string>()), QStringLiteral("system"));
        QCOMPARE(toQString(body.at("messages")[0].at("content").get<std::string>()),
                 toQString(std::string(rulesSummarySystemPrompt)));
        // QString counts UTF-16 units. The length is pinned so that a change to the prompt that
        // alters it is noticed here.
        QCOMPARE(toQString(std::string(rulesSummarySystemPrompt)).size(), 292);
        QCOMPARE(toQString(body.at("messages")[1].at("role").get<std::string>()), QStringLiteral("user"));
        // The user message is a fixed line, a blank line and the budgeted input. The body's final
        // line break is gone because the input trims it.
        QCOMPARE(toQString(body.at("messages")[1].at("content").get<std::string>()),
                 toQString("Summarize these workflow rules in plain English:\n\n### Project (w)\nUse tabs."));
        QCOMPARE(body.at("max_completion_tokens").get<int>(), 512);
        // The configured 0.7 is lowered to 0.4; top-p is the configured one.
        QCOMPARE(body.at("temperature").get<double>(), 0.4);
        QCOMPARE(body.at("top_p").get<double>(), rules.app.core->config().config().topP);
        QVERIFY(!body.contains("tools"));
        QVERIFY(!body.contains("reasoning_effort"));
        const RecordedRequest request = rules.server.requests().at(0);
        QCOMPARE(toQString(request.path), QStringLiteral("/v1/chat/completions"));
        const std::string sessionId = request.header("x-zori-session-id").value_or("");
        // A failed QVERIFY leaves the test, so substr(14) below runs only when the 14 characters
        // of the prefix are there. On a shorter string it would throw.
        QVERIFY(sessionId.starts_with("rules-summary-"));
        QVERIFY(isUuid(sessionId.substr(14)));
        // Both headers carry the one made-up id, so the request does not go out under the id of
        // the shown session, "s1".
        QCOMPARE(request.header("x-zori-conv-id"), sessionId);

        // The finished summary was cached under the files' hash.
        QVERIFY(rules.pumpUntil([&] {
            // Polled rather than checked once: the cache file may be written after the summary has
            // gone idle.
            return loadCachedRulesSummary(rules.paths(), rules.summary().sourceHash().toStdString())
                .has_value();
        }));
    }

    // The test's server lists nothing, so it is sent only the model config.toml names: naming the model
    // each case expects, a summary that chose another is refused and sends nothing.
    void theModelIsTheListsDefaultElseItsFirstElseANewSessionsModel_data() {
        QTest::addColumn<bool>("withModels");
        QTest::addColumn<bool>("withDefault");
        QTest::addColumn<QString>("model");
        // The default is the second entry, so this row fails if the position is taken before the
        // flag.
        QTest::newRow("first marked default") << true << true << QStringLiteral("zori-d");
        QTest::newRow("first of the list") << true << false << QStringLiteral("zori-x");
        QTest::newRow("no list: the model config.toml names")
            << false << false << QStringLiteral("zori-named");
    }
    void theModelIsTheListsDefaultElseItsFirstElseANewSessionsModel() {
        QFETCH(bool, withModels);
        QFETCH(bool, withDefault);
        QFETCH(QString, model);
        // The expected model is also the configured one. In the two rows with a list, the choice
        // must therefore come out equal to it for the request to be sent at all.
        RulesFixture rules(true, model.toStdString());
        std::vector<ModelChoice> choices;
        if (withModels) {
            // The flag of the second entry is the one thing that differs between the first two
            // rows.
            choices = {{"zori-x", "X", "", false, {}, {}}, {"zori-d", "D", "", withDefault, {}, {}}};
        }
        // In the last row an empty list is applied, which leaves config.toml as the source of the
        // model.
        rules.app.model->availableModels()->apply(choices);
        rules.write("w/AGENTS.md", "Use tabs.\n");
        rules.server.enqueue(chatReply({"ok"}));
        rules.show("s1", "w");
        QVERIFY(rules.summaryIdle());
        QCOMPARE(rules.summary().error(), QString());
        QCOMPARE(toQString(rules.body(0).at("model").get<std::string>()), model);
    }

    // The reply column picks the script: 1 a blank answer, 2 a stream that breaks off, 3 a
    // refusal. In the error column "*" accepts any message, a leading "~" asks for the rest to be
    // contained, and other text must match exactly.
    void failuresShowTheirTextAndKeepWhatArrived_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<int>("reply");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        // Signed out, the test's own server is asked without a key; its refusal names what it wants.
        QTest::newRow("signed out: the refusal's text")
            << false << 3 << QString() << QStringLiteral("~asks for an API key");
        QTest::newRow("an empty answer")
            << true << 1 << QString() << QStringLiteral("Empty summary — try Refresh.");
        QTest::newRow("a reply cut mid-stream keeps its partial text")
            << true << 2 << QStringLiteral("- Half an ") << QStringLiteral("*");
    }
    void failuresShowTheirTextAndKeepWhatArrived() {
        QFETCH(bool, signedIn);
        QFETCH(int, reply);
        QFETCH(QString, text);
        QFETCH(QString, error);
        RulesFixture rules(signedIn);
        rules.write("w/AGENTS.md", "Use tabs.\n");
        if (reply == 1) {
            // A complete answer made of blanks counts as empty, so a reply that succeeded still
            // ends in an error message.
            rules.server.enqueue(chatReply({" \n "}));
        } else if (reply == 3) {
            // The refusal's body is an empty object, so the message shown cannot be taken from the
            // reply's text.
            rules.server.enqueue(FakeReply::withBody(401, "{}"));
        } else if (reply == 2) {
            // The first event is whole and ends in its blank line, so its text is delivered. The
            // second stops inside its JSON and no end marker follows, so the answer must not count
            // as finished.
            rules.server.enqueue(
                FakeReply::streamed({"data: {\"choices\":[{\"delta\":{\"content\":\"- Half an \"}}]}\n\n",
                                     "data: {\"choices\":[{\"de"},
                                    {{"Content-Type", "text/event-stream"}}));
        }
        rules.show("s1", "w");
        QVERIFY(rules.summaryIdle());
        // What streamed stays shown, blank or not.
        QCOMPARE(rules.summary().text().trimmed(), text.trimmed());
        if (error == QStringLiteral("*")) {
            QVERIFY(!rules.summary().error().isEmpty());
        } else if (error.startsWith(u'~')) {
            // mid(1) drops the "~", which is a sign to this test and not part of the message.
            QVERIFY2(rules.summary().error().contains(error.mid(1)), qPrintable(rules.summary().error()));
        } else {
            QCOMPARE(rules.summary().error(), error);
        }
        // Nothing finished: nothing cached, and the summary belongs to no files.
        QCOMPARE(rules.summary().sourceHash(), QString());
        // Even the folder is missing, so the save was not attempted with partial or blank text.
        QVERIFY(!std::filesystem::exists(rules.paths().rulesSummaryCacheDirectory()));
    }

    // A cached summary shows without asking the model; a blank one does not count.
    void aCachedSummaryShowsAtOnceAndABlankOneIsIgnored() {
        RulesFixture rules;
        rules.write("w/AGENTS.md", "Use tabs.\n");
        // Built by hand because nothing is listed before the session is shown. Path and body must
        // equal what discovery will find, or the hash differs and the cached copy is missed.
        const AgentsFiles files{project((rules.root() / "w/AGENTS.md").string(), "Use tabs.\n", "w")};
        saveCachedRulesSummary(rules.paths(), "- Cached.", rulesSummarySourceHash(files));
        rules.show("s1", "w");
        QCOMPARE(rules.listed(), QStringList{"w:w/AGENTS.md"});
        QCOMPARE(rules.summary().text(), QStringLiteral("- Cached."));
        QVERIFY(!rules.summary().streaming());
        QCOMPARE(rules.server.requests().size(), 0u);

        // Overwrites the same cache file with blanks; the files and their hash have not changed.
        saveCachedRulesSummary(rules.paths(), "   ", rulesSummarySourceHash(files));
        rules.server.enqueue(chatReply({"- Fresh."}));
        // A new session over the same folder makes the section look for a summary again. The blank
        // copy is a miss this time, so the model is asked.
        rules.show("s2", "w");
        QVERIFY(rules.summaryIdle());
        QCOMPARE(rules.summary().text(), QStringLiteral("- Fresh."));
        // One request over both sessions: the cached copy caused none and the blank one caused
        // this one.
        QCOMPARE(rules.server.requests().size(), 1u);
    }

    // The card's button regenerates though a copy is cached: the text clears first and the cache
    // file is overwritten.
    void aForcedRefreshOverwritesTheCache() {
        RulesFixture rules;
        rules.write("w/AGENTS.md", "Use tabs.\n");
        rules.show("s1", "w");
        // Nothing is cached yet, so the first session asks too: its request ends before the reply
        // meant for the refresh is scripted.
        QVERIFY(rules.pumpUntil([&] { return rules.server.requests().size() == 1u; }));
        QVERIFY(rules.summaryIdle());
        const std::string hash = rulesSummarySourceHash(rules.section.agentsFiles());
        // Placed after the first request has ended, so that the second session finds a copy and
        // asks nothing by itself.
        saveCachedRulesSummary(rules.paths(), "- Old.", hash);
        // The gate holds the reply back, which gives the test time to see the cleared, streaming
        // state before the new text lands.
        auto gate = std::make_shared<FakeGate>();
        FakeReply reply = chatReply({"- New."});
        reply.hold = gate;
        rules.server.enqueue(reply);
        rules.show("s2", "w");
        // The text is the cached copy, so the held reply is still waiting for the refresh to use
        // it.
        QCOMPARE(rules.summary().text(), QStringLiteral("- Old."));
        rules.section.refreshSummary();
        // Checked without pumping first: the text is cleared within the call itself.
        QCOMPARE(rules.summary().text(), QString());
        QVERIFY(rules.summary().streaming());
        gate->release();
        QVERIFY(rules.summaryIdle());
        QCOMPARE(rules.summary().error(), QString());
        QCOMPARE(rules.summary().text(), QStringLiteral("- New."));
        // The same file goes from "- Old." to "- New.". It is polled because the write may follow
        // the end of the generation.
        QVERIFY(rules.pumpUntil([&] {
            return loadCachedRulesSummary(rules.paths(), hash) == std::optional<std::string>("- New.");
        }));
    }

    // The files are unchanged and their cache file went missing: the summary shown stays and the
    // model is not asked.
    void aMissingCacheFileKeepsTheSummary() {
        RulesFixture rules;
        rules.write("w/AGENTS.md", "Use tabs.\n");
        rules.server.enqueue(chatReply({"- Use tabs."}));
        rules.show("s1", "w");
        QVERIFY(rules.summaryIdle());
        // Waits for the save to have made the folder. Removing it too early would remove nothing,
        // and the reload would then find the copy.
        QVERIFY(rules.pumpUntil(
            [&] { return std::filesystem::exists(rules.paths().rulesSummaryCacheDirectory()); }));
        std::filesystem::remove_all(rules.paths().rulesSummaryCacheDirectory());
        // The reload finds the same files, hence the same hash, and no cache file. The summary in
        // memory already belongs to that hash, so it is kept.
        rules.section.reload();
        rules.app.pump();
        QCOMPARE(rules.summary().text(), QStringLiteral("- Use tabs."));
        QVERIFY(!rules.summary().streaming());
        QCOMPARE(rules.server.requests().size(), 1u);
    }

    // Leaving the inspector, or switching sessions, while a summary streams: no error, and nothing
    // of the old generation is written after, to the state or to the cache.
    void aSupersededGenerationIsSilent_data() {
        QTest::addColumn<bool>("switchSession");
        QTest::newRow("inspector hidden") << false;
        QTest::newRow("another session") << true;
    }
    void aSupersededGenerationIsSilent() {
        QFETCH(bool, switchSession);
        RulesFixture rules;
        rules.write("w/AGENTS.md", "Use tabs.\n");
        rules.write("v/AGENTS.md", "Use spaces.\n");
        // Holds the first answer so that the generation is certainly unfinished when it is
        // superseded.
        auto gate = std::make_shared<FakeGate>();
        FakeReply reply = chatReply({"- Partial ", "text."});
        reply.hold = gate;
        // Replies are handed out in the order queued: the held one goes to the first session's
        // request, the next one to the request made after the switch.
        rules.server.enqueue(reply);
        rules.server.enqueue(chatReply({"- Spaces."}, true));
        rules.show("s1", "w");
        // Expanded here so that the switch can be seen to collapse it.
        rules.summary().setExpanded(true);
        // The request must have reached the server first, or there would be no running generation
        // to supersede and the held reply could go to the wrong session.
        QVERIFY(rules.pumpUntil([&] { return rules.server.requests().size() == 1; }));
        if (switchSession) {
            rules.show("s2", "v");
            QVERIFY(!rules.summary().expanded());
            QCOMPARE(rules.listed(), QStringList{"v:v/AGENTS.md"});
        } else {
            rules.section.setActive(false);
        }
        // The old answer is let go after the change, so that it arrives too late, which is the
        // case under test.
        gate->release();
        // A fixed wait, because there is no event to wait for when the expected result is that
        // nothing happens.
        QTest::qWait(150);
        rules.app.pump();
        QCOMPARE(rules.summary().error(), QString());
        QVERIFY(!rules.summary().text().contains(QStringLiteral("Partial")));
        QCOMPARE(rules.summary().sourceHash(), QString());
        // Rebuilt by hand, since after a switch the section lists the files of "v" and no longer
        // gives the old hash.
        const AgentsFiles old{project((rules.root() / "w/AGENTS.md").string(), "Use tabs.\n", "w")};
        QVERIFY(!loadCachedRulesSummary(rules.paths(), rulesSummarySourceHash(old)));
        // Left out for the switch, where the new session has a generation of its own that may
        // still be running.
        if (!switchSession) {
            QVERIFY(!rules.summary().streaming());
            QVERIFY(!rules.summary().isGenerating());
        }
    }

    // A cache hit leaves an older generation running; what it finishes replaces the shown text and
    // is marked stale against the listed files.
    void aGenerationLeftRunningByACacheHitEndsOutdated() {
        RulesFixture rules;
        rules.write("w/AGENTS.md", "Old rule.\n");
        auto gate = std::make_shared<FakeGate>();
        FakeReply reply = chatReply({"- Old rule."});
        reply.hold = gate;
        rules.server.enqueue(reply);
        rules.show("s1", "w");
        // The file is edited after the request has gone out, so the running generation belongs to
        // the old body.
        QVERIFY(rules.pumpUntil([&] { return rules.server.requests().size() == 1; }));
        rules.write("w/AGENTS.md", "New rule.\n");
        const AgentsFiles now{project((rules.root() / "w/AGENTS.md").string(), "New rule.\n", "w")};
        // A copy for the edited file, so that the reload is answered from the cache and starts no
        // generation.
        saveCachedRulesSummary(rules.paths(), "- New rule.", rulesSummarySourceHash(now));
        rules.section.reload();
        rules.app.pump();
        QCOMPARE(rules.summary().text(), QStringLiteral("- New rule."));
        QVERIFY(!rules.summary().isStale());
        // The text shown is complete and current while the older generation still runs, so
        // isGenerating says nothing about the text on show.
        QVERIFY(rules.summary().isGenerating());
        gate->release();
        QVERIFY(rules.pumpUntil([&] { return !rules.summary().isGenerating(); }));
        QCOMPARE(rules.summary().text(), QStringLiteral("- Old rule."));
        // The late answer carries the hash of "Old rule." while the listed file now says "New
        // rule.", and that difference makes it stale.
        QVERIFY(rules.summary().isStale());
    }

    // --- The card.

    void theCardShowsEachState_data() {
        // The rows cover the inputs fullText, streaming, stale and error, then what the card must
        // derive from them. The two enums are carried as int and cast back to int when compared.
        QTest::addColumn<QString>("fullText");
        QTest::addColumn<bool>("streaming");
        QTest::addColumn<bool>("stale");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("collapsed");
        QTest::addColumn<int>("badge");
        QTest::addColumn<int>("body");
        QTest::addColumn<QString>("bodyText");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("tooltip");
        using B = RulesSummaryCardState::Badge;
        using D = RulesSummaryCardState::Body;
        // Must equal the teaser the test sets on the card, since the row without a summary expects
        // it as the collapsed line.
        const QString teaser = QStringLiteral("Use tabs.");
        const QString regenerate = QStringLiteral("Regenerate AI summary");
        const QString changed = QStringLiteral("Rules changed — regenerate summary");
        const QString summary = QStringLiteral("# Rules\n- Use tabs.\n- Never push.\n- Ask.");
        QTest::newRow("nothing yet") << QString() << false << false << QString() << teaser << int(B::NoBadge)
                                     << int(D::Hint)
                                     << QStringLiteral("Tap Refresh to generate a plain-English summary.")
                                     << QStringLiteral("Generate") << regenerate;
        // Blank text counts as no text: while streaming, both lines show their progress wording
        // instead of an empty Markdown body.
        QTest::newRow("streaming, no text yet")
            << QStringLiteral(" \n") << true << false << QString() << QStringLiteral("Generating summary…")
            << int(B::Spinner) << int(D::Writing) << QStringLiteral("Writing plain-English summary…")
            << QStringLiteral("Generating…") << regenerate;
        // Once there is text, it is shown even though the last bullet is unfinished; the badge and
        // the button still tell that it is being written.
        QTest::newRow("streaming partial text")
            << QStringLiteral("# R\n- One\n- Tw") << true << false << QString()
            << QStringLiteral("- One - Tw") << int(B::Spinner) << int(D::Markdown)
            << QStringLiteral("# R\n- One\n- Tw") << QStringLiteral("Generating…") << regenerate;
        QTest::newRow("finished") << summary << false << false << QString()
                                  << QStringLiteral("- Use tabs. - Never push.") << int(B::Ai)
                                  << int(D::Markdown) << summary << QStringLiteral("Refresh") << regenerate;
        // Being outdated changes the badge, the button and its tooltip. The old summary stays
        // readable in both places.
        QTest::newRow("outdated") << summary << false << true << QString()
                                  << QStringLiteral("- Use tabs. - Never push.") << int(B::Outdated)
                                  << int(D::Markdown) << summary << QStringLiteral("Generate") << changed;
        // With no text the error takes the collapsed line as well as the body, in place of the
        // teaser.
        QTest::newRow("failed without text")
            << QString() << false << false << QStringLiteral("Not signed in")
            << QStringLiteral("Not signed in") << int(B::NoBadge) << int(D::Error)
            << QStringLiteral("Not signed in") << QStringLiteral("Generate") << regenerate;
        QTest::newRow("failed with partial text: the text wins")
            << QStringLiteral("- Half") << false << false << QStringLiteral("cut") << QStringLiteral("- Half")
            << int(B::Ai) << int(D::Markdown) << QStringLiteral("- Half") << QStringLiteral("Refresh")
            << regenerate;
        // There is a summary, so the collapsed line comes from it and stays empty; the teaser does
        // not step in.
        QTest::newRow("only headings")
            << QStringLiteral("# A\n## B") << false << false << QString() << QString() << int(B::Ai)
            << int(D::Markdown) << QStringLiteral("# A\n## B") << QStringLiteral("Refresh") << regenerate;
    }
    void theCardShowsEachState() {
        QFETCH(QString, fullText);
        QFETCH(bool, streaming);
        QFETCH(bool, stale);
        QFETCH(QString, error);
        QFETCH(QString, collapsed);
        QFETCH(int, badge);
        QFETCH(int, body);
        QFETCH(QString, bodyText);
        QFETCH(QString, button);
        QFETCH(QString, tooltip);
        RulesSummaryCardState card;
        // setProperty finds the property by name at run time. A misspelt name would quietly create
        // a dynamic property and leave the card unchanged, so these names must follow the class.
        card.setProperty("teaser", QStringLiteral("Use tabs."));
        card.setProperty("fullText", fullText);
        card.setProperty("isStreaming", streaming);
        card.setProperty("isStale", stale);
        card.setProperty("errorMessage", error);
        QCOMPARE(card.collapsedLine(), collapsed);
        QCOMPARE(int(card.badge()), badge);
        QCOMPARE(int(card.body()), body);
        QCOMPARE(card.bodyText(), bodyText);
        QCOMPARE(card.buttonTitle(), button);
        QCOMPARE(card.buttonTooltip(), tooltip);
    }
};

KESTRUNE_APP_TEST_MAIN(tst_rulessummary, RulesSummaryTest)
#include "tst_rulessummary.moc"
