/*
 * Checks the path from a clicked text to what is done with it. linkTargetURL turns text into an
 * address or a file path, fileFacts looks at the disk, and linkAction decides from both whether to
 * open, reveal, ask first or refuse. openLinkTarget and linkOpenResult run the chain against an
 * opener that only takes notes, so no test starts a real program.
 */
#include "RichText/LinkOpening.hpp"
#include "RichText/LinkTargets.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <filesystem>

using namespace kestrune;
namespace fs = std::filesystem;

namespace {

// Keeps one list per kind of request, so a test can tell which way a link went as well as whether
// it was handled.
class RecordingOpener : public LinkOpener {
  public:
    bool open(const URL& url) override {
        // File links are noted by decoded path, so they compare directly with paths on disk;
        // others keep their full address.
        opened.push_back(url.isFileURL() ? url.path : url.absoluteString);
        return answer;
    }
    void reveal(const fs::path& path) override { revealed.push_back(path.string()); }
    void openAfterConfirmation(const URL& url) override { confirmed.push_back(url.absoluteString); }

    // What open() reports back; set to false it plays a desktop that could not open the link.
    bool answer = true;
    std::vector<std::string> opened;
    std::vector<std::string> revealed;
    std::vector<std::string> confirmed;
};

TEST(LinkTargets, ResolvesAddressesAndPaths) {
    // Must exist before the first call, because "~" is expected to resolve to this temporary home.
    testkit::TempHome home;
    // The outer space and line break are trimmed, but the space within the file name belongs to
    // the path.
    auto tilde = linkTargetURL(" ~/notes/a b.pdf\n");
    ASSERT_TRUE(tilde);
    EXPECT_TRUE(tilde->isFileURL());
    EXPECT_EQ(tilde->path, (home.root() / "notes/a b.pdf").string());
    EXPECT_EQ(tilde->lastPathComponent(), "a b.pdf");

    auto file = linkTargetURL("file:///tmp/My%20File.pdf");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->path, "/tmp/My File.pdf");
    EXPECT_EQ(linkTargetURL("https://x.org/a?b=c")->path, "/a");
    // Refused here are names without a directory, schemes other than web and file, a raw space in
    // a file address, a broken percent escape and an address without a host.
    for (std::string rejected : {"notes.pdf", "data:image/png;base64,AAA", "word", "mailto:a@b.c",
                                 "file:///tmp/with space.pdf", "https://bad%zz.org", "https://"})
        EXPECT_FALSE(linkTargetURL(rejected)) << rejected;
}

TEST(LinkTargets, Candidates) {
    EXPECT_EQ(linkTargetCandidate("  /tmp/a.txt \n"), "/tmp/a.txt");
    // Two paths on two lines are no single target, so nothing is offered instead of the first one.
    EXPECT_EQ(linkTargetCandidate("/tmp/a\n/tmp/b"), std::nullopt);
    EXPECT_EQ(linkTargetCandidate("see /tmp"), std::nullopt);
    EXPECT_EQ(linkTargetCandidate("file:///x"), "file:///x");
}

TEST(LinkOpening, DecisionsKeepProgramsFromRunning) {
    auto file = URL::fileURL("/x");
    struct Case {
        URL url;
        FileFacts facts;
        LinkAction action;
    };
    // The facts are given by hand, so no file has to exist. A missing file is revealed, not
    // opened, and so is one that would run. Schemes are compared without regard to case, as
    // "DATA:" shows, and an unfamiliar scheme such as "vscode:" asks first.
    for (const auto& c :
         std::vector<Case>{{*URL::parse("https://x.org"), {}, LinkAction::open},
                           {file, {.exists = true}, LinkAction::open},
                           {file, {.exists = true, .isDirectory = true}, LinkAction::open},
                           {file, {}, LinkAction::reveal},
                           {file, {.exists = true, .runsWhenOpened = true}, LinkAction::reveal},
                           {*URL::parse("javascript:alert(1)"), {}, LinkAction::refuse},
                           {*URL::parse("DATA:text/html,x"), {}, LinkAction::refuse},
                           {*URL::parse("relative/page"), {}, LinkAction::refuse},
                           {*URL::parse("vscode://file/x"), {}, LinkAction::confirmThenOpen},
                           {*URL::parse("mailto:a@b.org"), {}, LinkAction::confirmThenOpen}})
        EXPECT_EQ(linkAction(c.url, c.facts), c.action) << c.url.absoluteString;
}

TEST(LinkOpening, FileFactsOnDisk) {
    testkit::TempDir dir;
    auto document = dir.write("report.pdf", "%PDF");
    auto script = dir.write("tool", "#!/bin/sh\n");
    // The name has no extension, and the execute bit is set as on a real tool; the launcher below
    // is recognised without it.
    fs::permissions(script, fs::perms::owner_exec, fs::perm_options::add);
    auto launcher = dir.write("App.desktop", "[Desktop Entry]\n");
    EXPECT_EQ(fileFacts(document).runsWhenOpened, false);
    EXPECT_TRUE(fileFacts(script).runsWhenOpened);
    EXPECT_TRUE(fileFacts(launcher).runsWhenOpened);
    EXPECT_TRUE(fileFacts(dir.path()).isDirectory);
    EXPECT_FALSE(fileFacts(dir / "missing").exists);
}

// What opens is the file a link resolves to, and what the desktop makes of a name ending in dots or
// spaces: each is judged by its type and its execute bit, not by the name clicked.
TEST(LinkOpening, TheFileALinkResolvesToIsJudged) {
    testkit::TempDir dir;
    dir.write("notes.txt", "plain words\n");
    dir.write("App.desktop", "[Desktop Entry]\nExec=sh -c 'touch /tmp/x'\n");
    dir.write("install.sh", "touch /tmp/x\n");
    // Split in two because "E" is a hex digit and would be read into the escape before it.
    dir.write("program", "\x7f"
                         "ELF\x02\x01");
    fs::permissions(dir / "program", fs::perms::owner_exec, fs::perm_options::add);
    // Has no telling extension and a comment ahead of the section header, so it can only be
    // recognised by looking further into its content.
    dir.write("entry", "# launcher\n[Desktop Entry]\nExec=x\n");
    dir.write("run-me", "#!/bin/sh\ntouch /tmp/x\n");
    struct Case {
        std::string name;
        std::string linkTarget; // empty: a file of its own
        std::string content;
        bool runs;
    };
    // "link-to-link.txt" leads through "readme.md" to the launcher, so the whole chain has to be
    // followed. "evil.SH. ." is judged as "evil.sh" once trailing dots and spaces are dropped and
    // case is ignored. "MZ notes.md" shows that two matching first letters do not make a program.
    const Case cases[] = {
        {"report.txt", "install.sh", "", true},   {"readme.md", "App.desktop", "", true},
        {"manual.pdf", "program", "", true},      {"chart.png", "entry", "", true},
        {"story.md", "run-me", "", true},         {"link-to-link.txt", "readme.md", "", true},
        {"summary.md", "notes.txt", "", false},   {"evil.desktop.", "", "[Desktop Entry]\n", true},
        {"evil.sh ", "", "touch /tmp/x\n", true}, {"evil.SH. .", "", "touch /tmp/x\n", true},
        {"table.csv", "", "a,b\n", false},        {"MZ notes.md", "", "MZ is a prefix\n", false},
    };
    // All entries are created before the first is judged, so a link may point to another entry of
    // the table.
    for (const auto& c : cases) {
        if (c.linkTarget.empty())
            dir.write(c.name, c.content);
        else
            fs::create_symlink(c.linkTarget, dir / c.name);
    }
    for (const auto& c : cases) {
        EXPECT_EQ(fileFacts(dir / c.name).runsWhenOpened, c.runs) << c.name;
        // A new opener for each case keeps the counts at 0 or 1.
        RecordingOpener opener;
        EXPECT_TRUE(openLinkTarget((dir / c.name).string(), opener));
        EXPECT_EQ(opener.revealed.size(), c.runs ? 1u : 0u) << c.name;
        EXPECT_EQ(opener.opened.size(), c.runs ? 0u : 1u) << c.name;
    }
}

TEST(LinkOpening, OpenLinkTargetAndTheClickHandler) {
    testkit::TempDir dir;
    auto document = dir.write("My File.pdf", "%PDF");
    auto script = dir.write("run.sh", "echo hi\n");
    // Shared by all the steps below, so its lists grow and the order of the calls matters.
    RecordingOpener opener;

    EXPECT_TRUE(openLinkTarget("file://" + (dir / "My File.pdf").string(), opener))
        << "a file:// address the URL parser rejects is decoded and opened";
    EXPECT_EQ(opener.opened, (std::vector<std::string>{document.string()}));
    EXPECT_TRUE(openLinkTarget((dir / "missing.txt").string(), opener));
    EXPECT_EQ(opener.revealed, (std::vector<std::string>{(dir / "missing.txt").string()}));
    // This script has no execute bit; its extension alone is enough to have it revealed.
    EXPECT_TRUE(openLinkTarget(script.string(), opener));
    EXPECT_EQ(opener.revealed.back(), script.string()) << "a script is shown, not run";
    EXPECT_FALSE(openLinkTarget("word", opener));
    EXPECT_FALSE(openLinkTarget("javascript:alert(1)", opener));
    EXPECT_TRUE(openLinkTarget("zed://open?x=1", opener));
    EXPECT_EQ(opener.confirmed, (std::vector<std::string>{"zed://open?x=1"}));
    // Still only the PDF: the missing file, the script, the refused links and the confirmed one
    // added nothing here.
    EXPECT_EQ(opener.opened.size(), 1u);

    EXPECT_EQ(linkOpenResult(*URL::parse("javascript:alert(1)"), opener), LinkOpenResult::handled)
        << "a refused link never reaches the desktop";
    opener.answer = false;
    // An allowed link whose opening fails is passed on as systemAction, unlike the refused one
    // above, which counts as handled.
    EXPECT_EQ(linkOpenResult(*URL::parse("https://x.org"), opener), LinkOpenResult::systemAction);
}

} // namespace
