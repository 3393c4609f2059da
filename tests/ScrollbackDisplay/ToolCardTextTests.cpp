/*
 * Pins down the short texts a tool call's card shows: its headline, its one-line summary, a
 * shortened path, and whether the call counts as failed. The tests build an entry with toolCall
 * from an id, a tool name and a status, then set the body, the title or the streaming flag by hand
 * and compare what the functions return. A full body holds the call's arguments as JSON, a line
 * with an em dash, and then the result. The headline weighs name, status and result together,
 * while the summary is drawn from the text before the dash.
 */
#include "ScrollbackDisplay/ToolCardText.hpp"

#include "Engine/Scrollback/Scrollback.hpp"
#include "ScrollbackDisplay/CardEntries.hpp"
#include "Tools/MCP/UseToolMetaTool.hpp"
#include "Tools/Questions/AskUserQuestionTool.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kestrune {
namespace {

using testkit::toolCall;

// A tool name with the headline expected while the call is under way and the one expected once it
// is done.
struct HeadlineRow {
    const char* name;
    const char* active;
    const char* finished;
};

TEST(ToolHeadline, EachNameTakesTheFirstVerbItMatches) {
    // Names without a known verb, such as "image_gen", stand as their own headline in every state
    // and keep their capitals. The bare words "tool" and "result" and the empty name tell the user
    // nothing, so they fall back to Running and Ran.
    const HeadlineRow table[] = {
        {"read_file", "Reading", "Read"},
        {"Read", "Reading", "Read"},
        {"spreadsheet_reader", "Reading", "Read"},
        {"list_dir", "Listing", "Listed"},
        {"grep", "Searching", "Searched"},
        {"codebase_search", "Searching", "Searched"},
        {"run_terminal_command", "Running", "Ran"},
        {"execute_code", "Running", "Ran"},
        {"search_replace", "Editing", "Edited"},
        {"todo_write", "Updating", "Updated"},
        {"web_fetch", "Fetching", "Fetched"},
        {"web_search", "Searching", "Searched"},
        {"memory_search", "Searching", "Searched"},
        {"todo_read_thread", "Updating", "Updated"},
        {"image_gen", "image_gen", "image_gen"},
        {"Get_Task_Output", "Get_Task_Output", "Get_Task_Output"},
        {"tool", "Running", "Ran"},
        {"result", "Running", "Ran"},
        {"", "Running", "Ran"},
    };
    // "pending" and "running" must give the same active form; only "done" switches to the finished
    // one.
    for (const HeadlineRow& row : table) {
        EXPECT_EQ(toolHeadline(toolCall("t", row.name, "done")), row.finished) << row.name;
        EXPECT_EQ(toolHeadline(toolCall("t", row.name, "pending")), row.active) << row.name;
        EXPECT_EQ(toolHeadline(toolCall("t", row.name, "running")), row.active) << row.name;
    }
}

TEST(ToolHeadline, ACallHeldForThePermissionQuestionSaysSoWhateverTheTool) {
    // The names cover a tool with a verb, one that is headed by its own name and one with no name,
    // which shows that the approval text wins over the whole choice by name.
    for (const char* name : {"run_terminal_command", "search_replace", "image_gen", ""}) {
        ScrollbackEntry entry = toolCall("t", name, "awaiting_approval");
        EXPECT_EQ(toolHeadline(entry), "Waiting for approval") << name;
        // Waiting is not an ending, so the card must not be marked as failed while the question is
        // open.
        EXPECT_FALSE(toolFailed(entry)) << name;
        // Arguments still streaming in come before any question.
        entry.isStreaming = true;
        // Only the difference is checked, since the active headline varies with the name: Running,
        // Editing, image_gen and Running for these four.
        EXPECT_NE(toolHeadline(entry), "Waiting for approval") << name;
    }
}

// Every way a call ends, for every kind of tool: the headline claims only what happened.
TEST(ToolHeadline, ACallSaysWhatBecameOfIt) {
    // The order here is the column order of every headlines list below. A tool added in the middle
    // shifts the columns, so each row needs its new headline at the same place.
    const char* tools[] = {"run_terminal_command",
                           "search_replace",
                           "todo_write",
                           "read_file",
                           "web_fetch",
                           "grep",
                           "image_gen"};
    // A row describes one ending: a label for the failure message, the status and result the call
    // is given, and the headline expected for each tool. A plain error still leaves a command at
    // "Ran", since a command that fails has run, whereas an edit that fails is "Not edited". A
    // refusal, bad arguments or a failed start turn the command into "Not run" too.
    const struct {
        const char* ending;
        const char* status;
        const char* result;
        // Sized by the tools list, so a row with too many headlines does not compile. A row with
        // too few does compile and leaves null pointers at its end.
        const char* headlines[std::size(tools)];
    } endings[] = {
        {"done", "done", "ok", {"Ran", "Edited", "Updated", "Read", "Fetched", "Searched", "image_gen"}},
        {"failed",
         "error",
         "stats.py: Read-only file system",
         {"Ran", "Not edited", "Not updated", "Not read", "Not fetched", "Not searched", "image_gen"}},
        {"refused by the user",
         "error",
         "Permission denied",
         {"Not run", "Not edited", "Not updated", "Not read", "Not fetched", "Not searched", "Not run"}},
        {"refused as terminal tools are off",
         "error",
         "Terminal tools were not enabled. Turn them on in Settings \u2192 Terminal tools (or allow when "
         "prompted) to run shell commands.",
         {"Not run", "Not edited", "Not updated", "Not read", "Not fetched", "Not searched", "Not run"}},
        {"refused by plan mode",
         "error",
         "Plan mode: edits wait for the plan's approval",
         {"Not run", "Not edited", "Not updated", "Not read", "Not fetched", "Not searched", "Not run"}},
        {"invalid arguments",
         "error",
         "Invalid arguments: missing file_path",
         {"Not run", "Not edited", "Not updated", "Not read", "Not fetched", "Not searched", "Not run"}},
        {"not started, its folder gone",
         "error",
         "Failed to run command: start /bin/zsh in /home/ada/moved: No such file or directory",
         {"Not run", "Not edited", "Not updated", "Not read", "Not fetched", "Not searched", "Not run"}},
        {"cancelled",
         "error",
         "Cancelled: the turn was stopped before this tool call finished.",
         {"Cancelled", "Cancelled", "Cancelled", "Cancelled", "Cancelled", "Cancelled", "Cancelled"}},
        {"stopped while it ran",
         "error",
         "building\n[stopped]",
         {"Stopped", "Stopped", "Stopped", "Stopped", "Stopped", "Stopped", "Stopped"}},
        {"ended at its time limit",
         "error",
         "building\n[timeout after 120.0s]",
         {"Timed out", "Timed out", "Timed out", "Timed out", "Timed out", "Timed out", "Timed out"}},
        {"interrupted by the program's end",
         "error",
         "Interrupted: the program stopped before this tool call finished, so it may have run. Check its "
         "effect before calling it again.",
         {"Interrupted", "Interrupted", "Interrupted", "Interrupted", "Interrupted", "Interrupted",
          "Interrupted"}},
    };
    for (const auto& ending : endings) {
        for (std::size_t tool = 0; tool < std::size(tools); ++tool) {
            // The result is tried behind arguments and a dash line, and then as the whole body, so
            // that an ending is recognised in a card without arguments as well.
            for (const std::string& body :
                 {std::string("{\"file_path\":\"stats.py\"}\n\u2014\n") + ending.result,
                  std::string(ending.result)}) {
                ScrollbackEntry entry = toolCall("t", tools[tool], ending.status);
                entry.body = body;
                EXPECT_EQ(toolHeadline(entry), ending.headlines[tool])
                    << tools[tool] << ", " << ending.ending << ": " << body;
            }
        }
    }
}

// A command whose own output mentions a refusal or a cancellation ran all the same.
TEST(ToolHeadline, OutputThatMentionsARefusalIsNotARefusal) {
    // What counts is where the words stand. In the first and last body a program name comes before
    // them, so the result does not open with them. In the second the output has a dash line of its
    // own, and the result starts at the first dash, with "starting". The third has no dash line at
    // all, so the words belong to the arguments.
    for (const char* body : {"{\"command\":\"rm -rf build\"}\n\u2014\nrm: Permission denied",
                             "{\"command\":\"cat log\"}\n\u2014\nstarting\n\u2014\nPermission denied",
                             "{\"command\":\"echo Permission denied\"}",
                             "{\"command\":\"make\"}\n\u2014\nmake: Cancelled: by the user"}) {
        ScrollbackEntry entry = toolCall("t", "run_terminal_command", "error");
        entry.body = body;
        EXPECT_EQ(toolHeadline(entry), "Ran") << body;
    }
}

// A question the user cancels reads and is marked as cancelled, though its tool tells the model so
// without an error; an answered one, or one whose answer quotes those words, is done.
TEST(ToolHeadline, AQuestionTheUserCancelledSaysSo) {
    // Ends with the dash line, so whatever a row appends becomes the result.
    const std::string arguments = "{\"questions\":[{\"question\":\"Which port?\"}]}\n\u2014\n";
    // Held as a std::string so that the rows can join it to other text with +.
    const std::string declined(AskUserQuestionTool::declined);
    // The last row quotes the declining words inside an answer. It must stay a finished call, so
    // finding the words somewhere in the result is not enough; the result has to be them.
    const struct {
        std::string body;
        const char* headline;
        bool failed;
    } table[] = {
        {arguments + declined, "Cancelled", true},
        {declined, "Cancelled", true},
        {arguments + "User has answered your questions: \"Which port?\"=\"8080\".", "ask_user_question",
         false},
        {arguments + "User has answered your questions: \"Why?\"=\"" + declined + "\".", "ask_user_question",
         false},
    };
    for (const auto& row : table) {
        // The status is "done" in every row, which means the cancelled headline and the failed
        // mark can come from the body alone.
        ScrollbackEntry entry = toolCall("t", std::string(AskUserQuestionTool::name), "done");
        entry.body = row.body;
        EXPECT_EQ(toolHeadline(entry), row.headline) << row.body;
        EXPECT_EQ(toolFailed(entry), row.failed) << row.body;
    }
    // Another tool's output that is those very words did its work.
    ScrollbackEntry echoed = toolCall("t", "run_terminal_command", "done");
    echoed.body = "{\"command\":\"cat note\"}\n\u2014\n" + declined;
    EXPECT_EQ(toolHeadline(echoed), "Ran");
    EXPECT_FALSE(toolFailed(echoed));
}

// A call of the MCP meta tool is headed by the MCP tool it ran, as the user reads a name, whatever verb
// that name suggests; while that name streams in, or without one, the meta tool's own name.
TEST(ToolHeadline, AnMcpCallNamesTheToolItRan) {
    // Blanks around the name are trimmed, and the position of the key in the arguments does not
    // matter. Characters that could pass one name off as another are made visible: the Cyrillic
    // letter that looks like an "i" is put in brackets, and the invisible U+202E, which reverses
    // the text after it, is spelled out as its code. "files__read_file" stays as it is and does
    // not become Reading. The refused and cancelled rows show that these endings outrank the
    // tool's name.
    const struct {
        const char* body;
        const char* status;
        const char* headline;
    } table[] = {
        {"{\"tool_name\":\"github__status\",\"tool_input\":{}}\n\u2014\nMCP tool github__status is "
         "registered.",
         "done", "github__status"},
        {"{\"tool_name\":\" files__read_file \",\"tool_input\":{}}", "running", "files__read_file"},
        {"{\"tool_input\":{},\"tool_name\":\"g\u0456thub__status\"}\n\u2014\nUnknown MCP tool. Call "
         "search_tool "
         "first.",
         "error", "g\u27E6\u0456\u27E7thub__status"},
        {"{\"tool_name\":\"docs__lookup\u202E\"}", "pending", "docs__lookup\u27E8U+202E\u27E9"},
        {"{\"tool_name\":\"github__stat\u2026", "running", "use_tool"},
        {"{\"tool_input\":{}}\n\u2014\nInvalid arguments: tool_name required", "error", "Not run"},
        {"{\"tool_name\":\"github__status\"}\n\u2014\nCancelled: the turn was stopped before this tool call "
         "finished.",
         "error", "Cancelled"},
    };
    for (const auto& row : table) {
        ScrollbackEntry entry = toolCall("t", std::string(UseToolMetaTool::name), row.status);
        entry.body = row.body;
        EXPECT_EQ(toolHeadline(entry), row.headline) << row.body;
    }
    // Another tool's "tool_name" argument names nothing it ran.
    ScrollbackEntry other = toolCall("t", "image_gen", "done");
    other.body = "{\"tool_name\":\"github__status\"}";
    EXPECT_EQ(toolHeadline(other), "image_gen");
}

TEST(ToolHeadline, ANamelessCallShowsItsTitleAndStreamingIsActive) {
    // With neither name nor status, the title is all the headline has to go by. "Thread_Dump"
    // holds the letters "read" inside a word and still stays whole.
    ScrollbackEntry entry = toolCall("t", std::nullopt, std::nullopt);
    entry.title = "Thread_Dump";
    EXPECT_EQ(toolHeadline(entry), "Thread_Dump");
    entry.title = "Read notes";
    // Streaming alone makes the headline active here, as the entry has no status that could say
    // so.
    entry.isStreaming = true;
    EXPECT_EQ(toolHeadline(entry), "Reading");
}

TEST(ToolSummary, FirstLineOrArgumentsOfTheBody) {
    struct Row {
        const char* body;
        // No value means that the card has no summary line, which differs from an empty one.
        std::optional<std::string> summary;
    };
    // For arguments, the first usable known key gives the line. A blank description gives way to
    // the command, a path that is a number gives way to the query, and an object with only unknown
    // keys gives nothing. For other text it is the first line that is not blank, unless that is a
    // bare status word in any case or the dash line itself. An array is shown as plain text, but
    // broken text that opens with a brace is not.
    const Row table[] = {
        {R"({"target_file":"/home/me/app/README.md"})", "README.md"},
        {R"({"command":"/bin/ls -la"})", "ls -la"},
        {"ls -la\n\u2014\ntotal 0", "ls -la"},
        {"  \n\n  first line  \nsecond", "first line"},
        {"{\"path\":\"src/main.cpp\"}\n\u2014 output follows", "src/main.cpp"},
        {R"({"description":"  ", "command":"make test", "path":"/x"})", "make test"},
        {R"({"path": 3, "query":"needle"})", "needle"},
        {R"({"path": "~/notes/"})", "notes"},
        {R"({"url":"https://example.com/a/b"})", "https://example.com/a/b"},
        {"{not json", std::nullopt},
        {"[\"a\"]", "[\"a\"]"},
        {"{}", std::nullopt},
        {"done", std::nullopt},
        {"RUNNING", std::nullopt},
        {"Failed", std::nullopt},
        {"\u2014\nafter", std::nullopt},
        {"   \n  ", std::nullopt},
        {R"({"other":"x"})", std::nullopt},
    };
    for (const Row& row : table)
        EXPECT_EQ(summaryLine(row.body), row.summary) << row.body;
}

TEST(ToolSummary, LongLinesKeep95CharactersAndAnEllipsis) {
    const std::string ninetySix(96, 'x');
    // Ninety-six characters still fit; the cut starts at 97 and keeps 95, so that with the
    // ellipsis the line is again 96 long.
    EXPECT_EQ(summaryLine(ninetySix), ninetySix);
    EXPECT_EQ(summaryLine(std::string(120, 'y')), std::string(95, 'y') + "…");
    // Characters are what a reader counts: each flag is one though it takes eight bytes.
    std::string flags;
    // One flag more than fits. A flag is two code points of four bytes each, so a limit counted in
    // bytes or code points would cut far earlier and could split a flag in half.
    for (int i = 0; i < 97; ++i)
        flags += "\U0001F1E9\U0001F1EA";
    std::string kept;
    for (int i = 0; i < 95; ++i)
        kept += "\U0001F1E9\U0001F1EA";
    EXPECT_EQ(summaryLine(flags), kept + "…");
    // A value taken out of the arguments obeys the same limit as a plain line.
    EXPECT_EQ(argumentSummary(R"({"query":")" + std::string(100, 'q') + R"("})"), std::string(95, 'q') + "…");
}

TEST(ToolSummary, ACommandShortensItsProgramOnly) {
    EXPECT_EQ(argumentSummary(R"({"command":"/usr/bin/grep -rn TODO /home/me/src"})"),
              "grep -rn TODO /home/me/src");
    // The target of the command has to stay whole: "rm -rf project" would hide which folder is
    // meant.
    EXPECT_EQ(argumentSummary(R"({"command":"/bin/rm -rf /home/me/project"})"), "rm -rf /home/me/project");
    EXPECT_EQ(argumentSummary(R"({"command":"/usr/local/bin/tool"})"), "tool");
    // A program without a folder is left alone, and so is the path that follows it.
    EXPECT_EQ(argumentSummary(R"({"command":"cd /tmp && ls"})"), "cd /tmp && ls");
    // Path keys still show their last component.
    EXPECT_EQ(argumentSummary(R"({"file_path":"/home/me/project/main.cpp"})"), "main.cpp");
}

// A card keeps only the start of long arguments: its line still names the call from what it kept, and
// a value cut short ends in "…" even when the rest would fit the line.
TEST(ToolSummary, ArgumentsTheCardCutShortStillNameTheCall) {
    // Three hundred short lines, to show how line feeds are drawn as well as where the cut falls.
    // Seven steps of 11 characters and six arrows of 3 with their blanks make exactly 95.
    std::string tall;
    for (int line = 0; line < 300; ++line)
        tall += "echo step " + std::to_string(line) + "\n";
    // The quotes become escapes in the JSON, so the reader of the cut text has to undo them. The
    // 13 characters before the run of "q" leave room for 82 of them.
    const std::string quoted = "printf '%s' \"" + std::string(20'000, 'q') + "\"";
    const struct {
        // As the model wrote them, in its order.
        nlohmann::ordered_json arguments;
        std::string shown;
    } rows[] = {
        {{{"command", std::string(20'000, 'x')}}, std::string(95, 'x') + "\u2026"},
        {{{"command", tall}},
         "echo step 0 \u21b5 echo step 1 \u21b5 echo step 2 \u21b5 echo step 3 \u21b5 "
         "echo step 4 \u21b5 echo step 5 \u21b5 echo step 6\u2026"},
        {{{"command", quoted}}, "printf '%s' \"" + std::string(82, 'q') + "\u2026"},
        // The description comes first and was kept whole.
        {{{"description", "Build it"}, {"command", tall}}, "Build it"},
        // The cut fell inside an escape.
        {{{"command", std::string(265, 'a') + "\x01\x01"}}, std::string(95, 'a') + "\u2026"},
    };
    for (const auto& row : rows) {
        ScrollbackEntry entry = toolCall("t", "run_terminal_command", "done");
        entry.body = toolCardBody(row.arguments.dump(), "ok");
        EXPECT_EQ(toolHeadline(entry), "Ran");
        EXPECT_EQ(toolSummary(entry), row.shown) << entry.body;
    }
    // A cut within the line's room shows where it fell.
    EXPECT_EQ(argumentSummary(R"({"command":"make -j8 tar…)"), "make -j8 tar…");
    // The command was closed before the cut, so it is complete and gets no ellipsis.
    EXPECT_EQ(argumentSummary(R"({"command":"make","timeout":120…)"), "make");
    // Half an escape cannot be decoded; it is dropped together with nothing else.
    EXPECT_EQ(argumentSummary(R"({"command":"ls -l \u00…)"), "ls -l…");
    // The command is a list rather than a string, so there is no text to show, cut or not.
    EXPECT_EQ(argumentSummary(R"({"command":[1,2…)"), std::nullopt);
}

TEST(ToolSummary, AStreamingCallWithoutOneShowsAnEllipsis) {
    ScrollbackEntry entry = toolCall("t", "grep", std::nullopt);
    // A bare status word is no summary, which leaves the streaming flag to decide between nothing
    // and the ellipsis.
    entry.body = "done";
    EXPECT_EQ(toolSummary(entry), std::nullopt);
    entry.isStreaming = true;
    EXPECT_EQ(toolSummary(entry), "…");
    entry.body = R"({"pattern":"TODO"})";
    EXPECT_EQ(toolSummary(entry), "TODO");
}

TEST(ShortPath, PathsShowTheirLastComponent) {
    // Only paths that start at the root or at "~" are shortened; a relative one stays whole.
    // Trailing slashes are dropped first, so "/usr//" gives "usr", while "/" and "~" remain
    // because nothing would be left of them.
    const std::pair<const char*, const char*> table[] = {
        {"/home/me/app/README.md", "README.md"},    {"~/src/", "src"}, {"/", "/"}, {"~", "~"},
        {"relative/path.txt", "relative/path.txt"}, {"/usr//", "usr"}, {"", ""},
    };
    for (const auto& [text, shortened] : table)
        EXPECT_EQ(shortPath(text), shortened) << text;
}

// A missing status is not a failure.
TEST(ToolFailed, AnyCaseOfErrorOrFailed) {
    EXPECT_TRUE(toolFailed(toolCall("t", "grep", "Error")));
    EXPECT_TRUE(toolFailed(toolCall("t", "grep", "FAILED")));
    EXPECT_FALSE(toolFailed(toolCall("t", "grep", "done")));
    EXPECT_FALSE(toolFailed(toolCall("t", "grep", std::nullopt)));
}

} // namespace
} // namespace kestrune
