/*
 * Checks how a conversation is written to and read back from its history file, which holds one
 * JSON object a line. Most of the tests hand text straight to the decoder and compare messages and
 * cards; the last ones go through SessionStore and a real file. Reading is forgiving: a line that
 * cannot be used is skipped alone and its neighbours still load. Cards are kept beside the
 * messages, each with a position that counts the messages before it. Whatever the writer produces
 * must read back to the same conversation, also when the file is read turn by turn.
 */
#include "Model/Configuration/ZoriPaths.hpp"
#include "Storage/ChatHistory.hpp"
#include "Storage/SessionStore.hpp"
#include "Support/Uuid.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace kestrune {
namespace {

using testkit::readFixture;

// The parts of a loaded message that a test can foresee. Message ids and dates are left out, as
// they may be made up at the load.
struct Expected {
    MessageRole role;
    std::string content;
    bool synthetic;
    std::optional<std::string> toolCallId;
    std::vector<ToolCallSpec> calls; // an empty id means "a fresh UUID"
    std::vector<MessageContentPart> parts{};
};

// Compares the lists message by message. The size is asserted first because the loop indexes both
// lists; on a mismatch the assertion leaves this helper, not the test that called it.
void expectMessages(const std::vector<ConversationMessage>& actual, const std::vector<Expected>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("message " + std::to_string(i));
        EXPECT_EQ(actual[i].role, expected[i].role);
        EXPECT_EQ(actual[i].content, expected[i].content);
        EXPECT_EQ(actual[i].isSynthetic, expected[i].synthetic);
        EXPECT_EQ(actual[i].toolCallId, expected[i].toolCallId);
        EXPECT_EQ(actual[i].parts, expected[i].parts);
        // Thinking is never handed back with a message, whatever the history holds, so this is
        // checked here for every caller.
        EXPECT_FALSE(actual[i].thinking);
        EXPECT_TRUE(isUuid(actual[i].id));
        // Asserted rather than expected, as the next loop indexes the actual calls by the expected
        // count.
        ASSERT_EQ(actual[i].toolCalls.size(), expected[i].calls.size());
        for (std::size_t c = 0; c < expected[i].calls.size(); ++c) {
            const auto& call = actual[i].toolCalls[c];
            if (expected[i].calls[c].id.empty())
                EXPECT_TRUE(isUuid(call.id)) << call.id;
            else
                EXPECT_EQ(call.id, expected[i].calls[c].id);
            EXPECT_EQ(call.name, expected[i].calls[c].name);
            EXPECT_EQ(call.argumentsJSON, expected[i].calls[c].argumentsJSON);
        }
    }
}

TEST(ChatHistory, FixtureWithEveryLineTypeAndBadLinesLoadsOnlyTheValidLines) {
    auto messages = ChatHistory::decode(readFixture("storage/chat_history_all_types.jsonl"), currentDate());
    using enum MessageRole;
    // A call may come without an id, a name or arguments. The expected list shows what stands in
    // for them: a fresh UUID, the name "tool" and empty text. Assistant lines without text stay in
    // the list too, since dropping one could part a result from its call.
    expectMessages(
        messages,
        {
            {system, "You are the agent.", true, {}, {}},
            // the titled system line (a subagent's notice card) is not part of the conversation
            // its picture goes to the model again
            {user,
             "Look at this",
             false,
             {},
             {},
             {MessageContentPart::text("Look at this"),
              MessageContentPart::imageURL("data:image/png;base64,AAAA")}},
            {user, "also this", false, {}, {}},
            {user, "kept synthetic", true, {}, {}},
            // a delivered subagent report is the engine's own message, not a prompt
            {user, "<system-reminder>\nresult\n</system-reminder>", true, {}, {}},
            {assistant,
             "Reading.",
             false,
             {},
             {{"call_1", "read_file", R"({"path":"a.txt"})"}, {"", "bare_name", ""}, {"", "tool", ""}}},
            // the line with invalid UTF-8 is skipped alone
            {tool, "file text", false, "call_1", {}},
            {assistant, "", false, {}, {}},
            {assistant, "", false, {}, {{"fc_2", "grep", "{}"}}},
            {assistant, "", false, {}, {{"tc_3", "tool", ""}}},
            {tool, "part one\npart two", false, "tc_3", {}},
            {tool, "rewritten result", false, "call_4", {}},
            {user, "", false, {}, {}},
            {assistant, "Done.", false, {}, {}},
        });
}

TEST(ChatHistory, LineTextTakesContentThenPartsThenOutput) {
    // Text parts are joined with a line feed and the picture between them is passed over; a part
    // with text but no type counts as text. A list with a loose string in it is not used at all,
    // so the output is taken instead. An empty list is valid content, though, and gives empty text
    // even with an output beside it. A number gives empty text.
    struct Case {
        const char* line;
        const char* text;
    } cases[] = {
        {R"({"content":"plain"})", "plain"},
        {R"({"content":[{"type":"text","text":"a"},{"type":"image_url","image_url":{"url":"x"}},{"text":"b"}]})",
         "a\nb"},
        {R"({"content":[{"type":"text","text":"a"},"loose"],"output":"fallback"})", "fallback"},
        {R"({"content":[],"output":"unused"})", ""},
        {R"({"output":"out"})", "out"},
        {R"({"content":42})", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChatHistory::lineText(*parseJson(c.line)), c.text) << c.line;
}

TEST(ChatHistory, RewriteRoundTripsRolesTextsCallsAndCallIds) {
    std::vector<ConversationMessage> messages(6);
    messages[0].role = MessageRole::system;
    messages[0].content = "prompt";
    messages[1].role = MessageRole::user;
    messages[1].content = "line one\nline \"two\" ü";
    // The message has a picture but no text part, though its text is set. Reading gives it both,
    // with the text first.
    messages[1].parts = {MessageContentPart::imageURL("data:image/png;base64,AAAA")};
    messages[2].role = MessageRole::user;
    messages[2].content = "";
    messages[2].isSynthetic = true;
    messages[3].role = MessageRole::assistant;
    messages[3].content = "calling";
    messages[3].thinking = "reasoning is not kept";
    messages[3].toolCalls = {{"c1", "grep", R"({"pattern":"x"})"}, {"c2", "read_file", ""}};
    messages[4].role = MessageRole::tool;
    messages[4].content = "result";
    messages[4].toolCallId = "c1";
    // Left without a call id on purpose: it must come back without one rather than with an empty
    // or invented one.
    messages[5].role = MessageRole::tool;
    messages[5].content = "orphan result";

    std::string text = ChatHistory::encodeRewrite(messages);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    // Six messages make six line feeds, although one text contains a line feed itself. That one
    // has to be written as an escape, or it would split its message over two lines.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 6);
    auto loaded = ChatHistory::decode(text, currentDate());
    using enum MessageRole;
    // The system message comes back as synthetic although the flag was never set on it, whereas
    // the user's messages keep the flag they had. The empty synthetic prompt is kept too.
    expectMessages(loaded, {
                               {system, "prompt", true, {}, {}},
                               {user,
                                "line one\nline \"two\" ü",
                                false,
                                {},
                                {},
                                {MessageContentPart::text("line one\nline \"two\" ü"),
                                 MessageContentPart::imageURL("data:image/png;base64,AAAA")}},
                               {user, "", true, {}, {}},
                               {assistant,
                                "calling",
                                false,
                                {},
                                {{"c1", "grep", R"({"pattern":"x"})"}, {"c2", "read_file", ""}}},
                               {tool, "result", false, "c1", {}},
                               {tool, "orphan result", false, {}, {}},
                           });
    // Nothing to write gives an empty file text, without a stray line feed.
    EXPECT_EQ(ChatHistory::encodeRewrite({}), "");
}

// A long answer's text is taken from the parser rather than copied: every value after it in its
// line still reads as written.
TEST(ChatHistory, TextsOfMegabytesComeBackWholeWithTheValuesAfterThemInTheirLines) {
    const auto longText = [](char first) {
        // Just over three megabytes, with an uneven rest so that the length is no round multiple
        // of a buffer. The line feeds every 997 characters, the first at the very start, become
        // two-character escapes, so the text in the file is not a plain copy of the one in memory.
        std::string text(3 * 1024 * 1024 + 17, first);
        for (std::size_t i = 0; i < text.size(); i += 997)
            text[i] = '\n';
        return text;
    };
    std::vector<ConversationMessage> messages(3);
    messages[0].role = MessageRole::user;
    messages[0].content = longText('u');
    messages[0].parts = {MessageContentPart::imageURL("data:image/png;base64,AAAA")};
    messages[1].role = MessageRole::assistant;
    messages[1].content = longText('a');
    // The call stands beside the long text so that damage to what remains of the line would show
    // in its id, name or arguments.
    messages[1].toolCalls = {{"c1", "grep", R"({"pattern":"x"})"}};
    messages[2].role = MessageRole::tool;
    messages[2].content = longText('t');
    messages[2].toolCallId = "c1";

    using enum MessageRole;
    expectMessages(ChatHistory::decode(ChatHistory::encodeRewrite(messages), currentDate()),
                   {{user,
                     messages[0].content,
                     false,
                     {},
                     {},
                     {MessageContentPart::text(messages[0].content),
                      MessageContentPart::imageURL("data:image/png;base64,AAAA")}},
                    {assistant, messages[1].content, false, {}, {{"c1", "grep", R"({"pattern":"x"})"}}},
                    {tool, messages[2].content, false, "c1", {}}});
}

TEST(ChatHistory, AFailedCallsResultKeepsItsMarkThroughAReadAndARewrite) {
    // Only the JSON value true marks a failure. A missing mark and the string "yes" both read as
    // no failure, and neither costs its line.
    const std::string text =
        R"({"type":"function_call_output","call_id":"c1","output":"boom","is_error":true})"
        "\n"
        R"({"type":"function_call_output","call_id":"c2","output":"fine"})"
        "\n"
        R"({"type":"function_call_output","call_id":"c3","output":"odd","is_error":"yes"})"
        "\n";
    const auto flags = [](const std::vector<ConversationMessage>& messages) {
        std::vector<bool> failed;
        for (const auto& message : messages)
            failed.push_back(message.isError);
        return failed;
    };
    const auto loaded = ChatHistory::decode(text, currentDate());
    EXPECT_EQ(flags(loaded), (std::vector<bool>{true, false, false}));
    // A second pass through writer and reader must give the same flags, so the mark is written for
    // the failed call and not gained by the others.
    EXPECT_EQ(flags(ChatHistory::decode(ChatHistory::encodeRewrite(loaded), currentDate())),
              (std::vector<bool>{true, false, false}));
}

TEST(ChatHistory, ALoneSurrogateEscapeIsRepairedInsteadOfCostingItsLine) {
    const std::string replacement = "\xEF\xBF\xBD"; // U+FFFD
    // The first half of a pair followed by a blank, and a second half on its own, are each
    // replaced by U+FFFD. When the first half is followed by the escape of "A", only the half is
    // replaced and the "A" survives. A proper pair is decoded to its four bytes, so the repair
    // must look at the next escape before it decides.
    struct Case {
        std::string line;
        MessageRole role;
        std::string content;
    } cases[] = {
        {R"({"type":"user","content":[{"type":"text","text":"cut \ud83d emoji"}]})", MessageRole::user,
         "cut " + replacement + " emoji"},
        {R"({"type":"assistant","content":"low \udc00 alone"})", MessageRole::assistant,
         "low " + replacement + " alone"},
        {R"({"type":"function_call_output","call_id":"c","output":"\ud83d\u0041"})", MessageRole::tool,
         replacement + "A"},
        {R"({"type":"user","content":"pair \ud83d\ude00 kept"})", MessageRole::user,
         "pair \xF0\x9F\x98\x80 kept"},
    };
    for (const auto& c : cases) {
        // The line after it shows that a repair does not disturb where the next line begins.
        auto messages = ChatHistory::decode(c.line + "\n" + R"({"type":"assistant","content":"next"})" + "\n",
                                            currentDate());
        ASSERT_EQ(messages.size(), 2u) << c.line;
        EXPECT_EQ(messages[0].role, c.role) << c.line;
        EXPECT_EQ(messages[0].content, c.content) << c.line;
        EXPECT_EQ(messages[1].content, "next");
    }
}

// A long text is read by the long-string scanner, not the JSON parser: it reads as the same text does
// when short, repaired, skipped or kept alike.
TEST(ChatHistory, ALongTextReadsAsAShortOneDoes) {
    // Twenty kilobytes of plain characters in front are what makes the text long. Being plain,
    // they can be put before the short reading to get the expected long one.
    const std::string pad(20 * 1024, 'x');
    // The raw strings keep their backslashes, so the reader gets escapes to decode. The last two
    // are ordinary strings and hold a real 0xFF byte, which is not valid UTF-8, and a real control
    // character, which JSON does not allow inside a string.
    const std::string texts[] = {
        R"(q\" b\\ s\/ \b\f\n\r\t \u00e9 \ud83d\ude00 \u0000)",
        R"(cut \ud83d emoji)",
        R"(low \udc00 alone)",
        R"(\ud83d\u0041)",
        "bad \xFF byte",
        "raw \x01 control",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        // The date follows the content, so it reads correctly only if reading goes on at the right
        // place after the closing quote.
        const auto line = [](const std::string& content) {
            return R"({"type":"assistant","content":")" + content +
                   R"(","at":"2026-01-02T03:04:05.678Z"})"
                   "\n";
        };
        const auto shortRead = ChatHistory::decode(line(text), currentDate());
        const auto longRead = ChatHistory::decode(line(pad + text), currentDate());
        // Equal counts cover the texts that cost their line: if the short one is skipped, the long
        // one must be skipped as well.
        ASSERT_EQ(longRead.size(), shortRead.size());
        // A skipped line leaves no message to compare.
        if (!shortRead.empty()) {
            EXPECT_EQ(longRead[0].content, pad + shortRead[0].content);
            EXPECT_EQ(longRead[0].createdAt, shortRead[0].createdAt);
        }
    }
}

// Lines carry the time their message or card was made; "card" lines hold what the user saw that no
// message makes again, beside the conversation and never in it. Lines without a time, or with one that
// does not read, are dated at the load.
TEST(ChatHistory, DatedLinesAndCardLinesComeBackBesideTheConversation) {
    // A moment in 2027, later than every date in the lines, so a date taken from the load cannot
    // be mistaken for one that was read.
    const Date loadedAt = Date{std::chrono::milliseconds{1800000000000}};
    const std::string text =
        R"({"type":"user","content":[{"type":"text","text":"one"}],"at":"2026-01-01T10:56:33.000Z"})"
        "\n"
        R"({"type":"card","kind":"assistant","title":"zori-4","body":"Half an ans","at":"2026-01-01T10:56:40.500Z"})"
        "\n"
        R"({"type":"card","kind":"error","title":"Sampler error","body":"HTTP 500","at":"2026-01-01T10:56:41.000Z"})"
        "\n"
        R"({"type":"card","kind":"no such kind","title":"x","body":"y"})"
        "\n"
        R"({"type":"user","content":"two","at":"not a date"})"
        "\n"
        R"({"type":"assistant","content":"answer","at":12})"
        "\n"
        R"({"type":"card","kind":"error","body":"last"})"
        "\n";
    // Of the seven lines, three are messages and three are cards. The card with an unknown kind is
    // in neither list.
    const ChatHistory::Contents contents = ChatHistory::decodeWithCards(text, loadedAt);
    ASSERT_EQ(contents.messages.size(), 3u);
    EXPECT_EQ(formatIsoDate(contents.messages[0].createdAt), "2026-01-01T10:56:33.000Z");
    // A text that is no date falls back to the time of the load.
    EXPECT_EQ(contents.messages[1].createdAt, loadedAt);
    // A number in place of the text does the same; it is not taken as a time.
    EXPECT_EQ(contents.messages[2].createdAt, loadedAt);
    EXPECT_EQ(ChatHistory::decode(text, loadedAt).size(), 3u) << "the cards are never messages";

    std::vector<std::string> cards;
    // The position is the number of messages before the card. The first two cards follow one
    // message and get 1, and the last one follows all three and gets 3. A missing title reads as
    // empty.
    for (const PlacedScrollbackEntry& placed : contents.cards)
        cards.push_back(std::to_string(placed.position) + " " + std::string(rawValue(placed.entry.kind)) +
                        " " + placed.entry.title + ": " + placed.entry.body + " " +
                        formatIsoDate(placed.entry.createdAt));
    EXPECT_EQ(cards, (std::vector<std::string>{"1 assistant zori-4: Half an ans 2026-01-01T10:56:40.500Z",
                                               "1 error Sampler error: HTTP 500 2026-01-01T10:56:41.000Z",
                                               "3 error : last " + formatIsoDate(loadedAt)}));

    // What the writer makes, the reader takes back.
    ScrollbackEntry shown;
    shown.kind = ScrollbackEntryKind::error;
    shown.title = "Sampler error";
    shown.body = "The server went away";
    // Not on a whole second, so the comparison also shows that milliseconds survive.
    shown.createdAt = Date{std::chrono::milliseconds{1767225633250}};
    const ChatHistory::Contents again =
        ChatHistory::decodeWithCards(encodeJsonLine(ChatHistory::cardLine(shown)) + "\n", loadedAt);
    ASSERT_EQ(again.cards.size(), 1u);
    // An id is made up in the reading, so it is copied over before the two entries are compared
    // whole.
    shown.id = again.cards[0].entry.id;
    EXPECT_EQ(again.cards[0].entry, shown);
    EXPECT_TRUE(again.messages.empty());
}

// What a reload shows of cards that streamed: the text last written of a card nothing stood in for
// (the program was killed), or the line that stood in for it: the recorded reply, which makes its
// cards again (a thought from its own "thinking"), or the card kept when the answer was cut short.
TEST(ChatHistory, AStreamedCardShowsItsLastWrittenTextUntilALaterLineStandsInForIt) {
    // Unused by the dated lines below; it is there because the decoder needs a time for lines
    // without one.
    const Date loadedAt = Date{std::chrono::milliseconds{1800000000000}};
    const std::string prompt =
        R"({"type":"user","content":[{"type":"text","text":"one"}],"at":"2026-01-01T10:56:33.000Z"})";
    // Builds one piece of a streamed card. The card id ties the pieces together, and the offset
    // says where in the card's text the piece goes.
    const auto streamed = [](const char* card, const char* kind, int offset, const char* text) {
        return encodeJsonLine(Json{{"type", "streamed"},
                                   {"card", card},
                                   {"kind", kind},
                                   {"title", std::string(kind) == "thinking" ? "Thought" : "zori-4"},
                                   {"offset", offset},
                                   {"text", text},
                                   {"at", "2026-01-01T10:56:34.000Z"}});
    };
    // A card is written out as position, kind, title, body, time, elapsed time if it has one, and
    // whether it is folded. The message count includes the system line that the loop puts in
    // front.
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::vector<std::string> cards;
        std::size_t messages;
    };
    // " an" at offset 4 goes on after "Half", which gives "Half an"; a second piece at offset 0
    // starts over, so "Right" replaces "Wrong". A recorded reply lists the cards it replaces, so
    // the streamed "Don" disappears and only the thought comes back as a card, with its own time
    // and 1500 ms. Kept cards name the streamed card they replace and hold the fuller text.
    // Thoughts come back folded, answers open.
    const std::vector<Case> cases = {
        {"killed while answering",
         {prompt, streamed("a", "assistant", 0, "Half"), streamed("a", "assistant", 4, " an")},
         {"2 assistant zori-4: Half an @10:56:34.000 open"},
         2},
        {"a pass tried again starts its card over",
         {prompt, streamed("a", "assistant", 0, "Wrong"), streamed("a", "assistant", 0, "Right")},
         {"2 assistant zori-4: Right @10:56:34.000 open"},
         2},
        {"killed while thinking",
         {prompt, streamed("t", "thinking", 0, "Let me"), streamed("t", "thinking", 6, " see")},
         {"2 thinking Thought: Let me see @10:56:34.000 folded"},
         2},
        {"the recorded reply stands in, its thought timed as it was shown",
         {prompt, streamed("t", "thinking", 0, "Let me"), streamed("a", "assistant", 0, "Don"),
          R"({"type":"assistant","content":"Done.","thinking":"Let me see","thinking_at":"2026-01-01T10:56:34.250Z","thinking_ms":1500,"cards":["t","a"],"at":"2026-01-01T10:56:34.000Z"})"},
         {"2 thinking Thought: Let me see @10:56:34.250 1500 ms folded"},
         3},
        {"a reply recorded before thoughts were timed is dated as itself",
         {prompt,
          R"({"type":"assistant","content":"Done.","thinking":"Hmm","at":"2026-01-01T10:56:35.000Z"})"},
         {"2 thinking Thought: Hmm @10:56:35.000 folded"},
         3},
        {"the card kept when the answer was stopped stands in where the streamed one stood",
         {prompt, streamed("t", "thinking", 0, "Hm"), streamed("a", "assistant", 0, "Half"),
          R"({"type":"card","kind":"thinking","title":"Thought","body":"Hmm","card":"t","elapsed_ms":700,"at":"2026-01-01T10:56:33.500Z"})",
          R"({"type":"card","kind":"assistant","title":"zori-4","body":"Half an answer","card":"a","at":"2026-01-01T10:56:34.000Z"})",
          R"({"type":"user","content":"two","at":"2026-01-01T10:57:00.000Z"})"},
         {"2 thinking Thought: Hmm @10:56:33.500 700 ms folded",
          "2 assistant zori-4: Half an answer @10:56:34.000 open"},
         3},
        {"a streamed line without its card's id or kind is skipped",
         {prompt, R"({"type":"streamed","kind":"assistant","offset":0,"text":"x"})",
          R"({"type":"streamed","card":"a","kind":"no such kind","offset":0,"text":"x"})"},
         {},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This line is a message as well, so a card right after the prompt has position 2 and not
        // 1.
        std::string text = R"({"type":"system","content":"prompt"})"
                           "\n";
        for (const std::string& line : c.lines)
            text += line + "\n";
        const ChatHistory::Contents contents = ChatHistory::decodeWithCards(text, loadedAt);
        EXPECT_EQ(contents.messages.size(), c.messages);
        std::vector<std::string> cards;
        for (const PlacedScrollbackEntry& placed : contents.cards) {
            // From the ISO date only the time of day is kept: 12 characters from the 11th on turn
            // "2026-01-01T10:56:34.000Z" into "10:56:34.000".
            const ScrollbackEntry& card = placed.entry;
            cards.push_back(std::to_string(placed.position) + " " + std::string(rawValue(card.kind)) + " " +
                            card.title + ": " + card.body + " @" +
                            formatIsoDate(card.createdAt).substr(11, 12) +
                            (card.elapsedMs ? " " + std::to_string(*card.elapsedMs) + " ms" : "") +
                            (card.isCollapsed ? " folded" : " open"));
        }
        EXPECT_EQ(cards, c.cards);
        // The thinking in a reply's line may only come back as a card. Left on the message, it
        // would go to the model with the next request.
        for (const ConversationMessage& message : contents.messages)
            EXPECT_FALSE(message.thinking) << "a thought is never sent again";
    }
}

// A turn's "turn" lines: a stopped turn shows its note where it stopped, a turn still open when the file
// ends or the next turn opens (the program ended first) shows the interrupted note after what it made,
// and a file from before turns were recorded shows none.
TEST(ChatHistory, ATurnThatDidNotFinishShowsHowItEnded) {
    const Date loadedAt = Date{std::chrono::milliseconds{1800000000000}};
    const auto prompt = [](const char* text) {
        return encodeJsonLine(Json{{"type", "user"}, {"content", text}, {"at", "2026-01-01T10:56:33.000Z"}});
    };
    // A turn line carries nothing but its state and its time; "open" begins a turn and the other
    // known states end it.
    const auto turn = [](const char* state) {
        return encodeJsonLine(Json{{"type", "turn"}, {"state", state}, {"at", "2026-01-01T10:56:40.000Z"}});
    };
    const std::string answer = R"({"type":"assistant","content":"Done.","at":"2026-01-01T10:56:34.000Z"})";
    const std::string streamed =
        R"({"type":"streamed","card":"a","kind":"assistant","title":"zori-4","offset":0,"text":"Half","at":"2026-01-01T10:56:34.000Z"})";
    // Names the same card as the streamed line above, so where both occur the fuller "Half an" is
    // shown once and "Half" not at all.
    const std::string kept =
        R"({"type":"card","kind":"assistant","title":"zori-4","body":"Half an","card":"a","at":"2026-01-01T10:56:34.000Z"})";
    const std::string error =
        R"({"type":"card","kind":"error","title":"Model server error","body":"HTTP 500","at":"2026-01-01T10:56:35.000Z"})";
    // A reply with no text, only a call. It counts as a message, as does its result.
    const std::string call =
        R"({"type":"assistant","content":"","tool_calls":[{"id":"c1","type":"function","function":{"name":"read_file","arguments":"{}"}}]})";
    const std::string result = R"({"type":"function_call_output","call_id":"c1","output":"text"})";
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::vector<std::string> cards;
    };
    // A note is a system card whose status tells the endings apart. A failed turn gets none, as
    // its error card already says so, and the same holds if the program ended right after that
    // card. A replaced turn gets none either. The note goes after what the turn made: behind a
    // prompt, a call and its result it stands at 4, and when a later prompt follows, it stays at 2
    // before that prompt. An end with no open turn and an unknown state are ignored, and the
    // unknown state leaves the turn open until "completed".
    const std::vector<Case> cases = {
        {"answered", {prompt("one"), turn("open"), answer, turn("completed")}, {}},
        {"stopped while answering",
         {prompt("one"), turn("open"), streamed, kept, turn("stopped")},
         {"2 assistant zori-4 Half an", "2 system Stopped by you stopped"}},
        {"stopped before any answer",
         {prompt("one"), turn("open"), turn("stopped")},
         {"2 system Stopped by you stopped"}},
        {"the reply's stream cut off",
         {prompt("one"), turn("open"), kept, turn("interrupted")},
         {"2 assistant zori-4 Half an", "2 system Interrupted before the turn finished interrupted"}},
        {"failed: its error card says so",
         {prompt("one"), turn("open"), error, turn("failed")},
         {"2 error Model server error HTTP 500"}},
        {"killed right after its error card",
         {prompt("one"), turn("open"), error},
         {"2 error Model server error HTTP 500"}},
        {"replaced by a prompt sent at once",
         {prompt("one"), turn("open"), turn("replaced"), prompt("two"), turn("open"), answer,
          turn("completed")},
         {}},
        {"killed before anything was written",
         {prompt("one"), turn("open")},
         {"2 system Interrupted before the turn finished interrupted"}},
        {"killed while answering",
         {prompt("one"), turn("open"), streamed},
         {"2 assistant zori-4 Half", "2 system Interrupted before the turn finished interrupted"}},
        {"killed between a tool's result and the next reply",
         {prompt("one"), turn("open"), call, result},
         {"4 system Interrupted before the turn finished interrupted"}},
        {"killed, then the next prompt answered",
         {prompt("one"), turn("open"), streamed, prompt("two"), turn("open"), answer, turn("completed")},
         {"2 assistant zori-4 Half", "2 system Interrupted before the turn finished interrupted"}},
        {"written before turns were recorded",
         {prompt("one"), streamed, prompt("two"), answer},
         {"2 assistant zori-4 Half"}},
        {"an end without an open turn, or a state no reader knows",
         {prompt("one"), turn("stopped"), turn("open"), turn("paused"), answer, turn("completed")},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = R"({"type":"system","content":"prompt"})"
                           "\n";
        for (const std::string& line : c.lines)
            text += line + "\n";
        const ChatHistory::Contents contents = ChatHistory::decodeWithCards(text, loadedAt);
        std::vector<std::string> cards;
        // Body and status are added only where there is one, so a card without them reads as its
        // position, kind and title.
        for (const PlacedScrollbackEntry& placed : contents.cards)
            cards.push_back(std::to_string(placed.position) + " " + std::string(rawValue(placed.entry.kind)) +
                            " " + placed.entry.title +
                            (placed.entry.body.empty() ? "" : " " + placed.entry.body) +
                            (placed.entry.status ? " " + *placed.entry.status : ""));
        EXPECT_EQ(cards, c.cards);
        // Every prompt in the cases has text, so a user's message without any could only have come
        // from some other line.
        EXPECT_TRUE(std::ranges::none_of(contents.messages, [](const ConversationMessage& message) {
            return message.role == MessageRole::user && message.content.empty();
        })) << "a turn line is never part of the conversation";
    }
}

// What a card is, where it stands, without the id a read makes up.
std::vector<std::string> placedCards(const std::vector<PlacedScrollbackEntry>& cards, std::size_t after) {
    std::vector<std::string> shown;
    for (const PlacedScrollbackEntry& placed : cards)
        shown.push_back(std::to_string(after + placed.position) + " " +
                        std::string(rawValue(placed.entry.kind)) + " " + placed.entry.title + " " +
                        placed.entry.body.str());
    return shown;
}

// Ids are left out, as two readings make up different ones. A "-" stands for a message without a
// tool call id, which keeps it apart from an empty one.
std::vector<std::string> messageTexts(const std::vector<ConversationMessage>& messages) {
    std::vector<std::string> texts;
    for (const ConversationMessage& message : messages)
        texts.push_back(std::string(rawValue(message.role)) + " " + message.content.str() + " " +
                        message.toolCallId.value_or("-"));
    return texts;
}

TEST(ChatHistory, ATurnAtATimeReadsAsTheWholeFileAndEachTurnReadsBackFromWhereItStands) {
    const Date loadedAt = Date{std::chrono::milliseconds{1800000000000}};
    // Unlike the builders in the tests above, this one ends the line itself, so the pieces can be
    // joined directly into the text of a file.
    const auto prompt = [](const std::string& text) {
        return encodeJsonLine(Json{{"type", "user"}, {"content", text}}) + "\n";
    };
    const std::string open = R"({"type":"turn","state":"open"})"
                             "\n";
    const std::string streamed =
        R"({"type":"streamed","card":"a","kind":"assistant","title":"zori-4","offset":0,"text":"Half"})"
        "\n";
    const std::string call =
        R"({"type":"assistant","content":"","tool_calls":[{"id":"c1","type":"function","function":{"name":"read_file","arguments":"{}"}}]})"
        "\n";
    const std::string result = R"({"type":"function_call_output","call_id":"c1","output":"text"})"
                               "\n";
    // Bad lines of every sort first, a turn killed while answering, one killed between a call and the
    // next reply, one whose answer is longer than a read of the file at once, one with an interjection
    // between a call and its result, and a last line without its line feed.
    const std::string text =
        readFixture("storage/chat_history_all_types.jsonl") + prompt("one") + open + streamed + "\n\n" +
        prompt("two") + open + call + result + "{broken\n" + prompt("three") + open +
        encodeJsonLine(Json{{"type", "assistant"}, {"content", std::string(1'500'000, 'w')}}) + "\n" +
        prompt("four") + open + R"({"type":"turn","state":"completed"})" + "\n" + prompt("five") + open +
        call + encodeJsonLine(Json{{"type", "user"}, {"content", "also this"}, {"interjection", true}}) +
        "\n" + result + prompt("six") + R"({"type":"assistant","content":"Done."})";
    testkit::TempDir folder;
    const std::filesystem::path file = folder.write("chat_history.jsonl", text);

    std::vector<ChatHistory::Turn> turns;
    // The turns are handed over one at a time, in file order; they are collected here to be
    // checked against the whole reading afterwards.
    ASSERT_TRUE(ChatHistory::readTurns(file, loadedAt,
                                       [&](ChatHistory::Turn turn) { turns.push_back(std::move(turn)); }));
    // The reference for everything below: the same bytes decoded in one go, with the same load
    // time, so that lines without a date get equal dates.
    const ChatHistory::Contents whole = ChatHistory::decodeWithCards(text, loadedAt);
    std::vector<ConversationMessage> messages;
    std::vector<std::string> cards;
    std::uint64_t end = 0;
    for (const ChatHistory::Turn& turn : turns) {
        SCOPED_TRACE("turn at " + std::to_string(turn.offset));
        // No byte may be left out or read twice, so a turn has to start where the one before it
        // ended, and the first at 0. Bad and empty lines therefore belong to some turn as well.
        EXPECT_EQ(turn.offset, end) << "the turns follow one another";
        end = turn.offset + turn.length;
        // Must come before the turn's messages are added below, because messages.size() is still
        // the count of the earlier turns at this point.
        const std::vector<std::string> turnCards = placedCards(turn.contents.cards, messages.size());
        cards.insert(cards.end(), turnCards.begin(), turnCards.end());
        messages.insert(messages.end(), turn.contents.messages.begin(), turn.contents.messages.end());
        // The part of the file before the first prompt may open with any line, such as the system
        // message, so the turn at 0 is exempt.
        if (turn.offset > 0)
            EXPECT_EQ(turn.contents.messages.front().role, MessageRole::user)
                << "a turn begins at a user's line";

        // Offset and length alone must be enough to read a turn again, without anything from the
        // turns before it. The interrupted note of a killed turn has to come back as well,
        // although the range ends without the prompt that follows.
        const std::optional<ChatHistory::Contents> again =
            ChatHistory::loadRange(file, turn.offset, turn.length, loadedAt);
        // Asserted, since the optional is dereferenced in the next lines.
        ASSERT_TRUE(again);
        EXPECT_EQ(messageTexts(again->messages), messageTexts(turn.contents.messages));
        EXPECT_EQ(placedCards(again->cards, 0), placedCards(turn.contents.cards, 0));
    }
    EXPECT_GE(turns.size(), 4u);
    // Together with the check on the offsets, this shows that the turns cover the file to its last
    // byte, including the last line without a line feed.
    EXPECT_EQ(end, text.size());
    EXPECT_EQ(messageTexts(messages), messageTexts(whole.messages));
    EXPECT_EQ(cards, placedCards(whole.cards, 0));

    // A missing file is reported through the return value, for both ways of reading.
    EXPECT_FALSE(ChatHistory::readTurns(folder / "missing.jsonl", loadedAt, [](ChatHistory::Turn) {}));
    EXPECT_FALSE(ChatHistory::loadRange(folder / "missing.jsonl", 0, 10, loadedAt));
    // Only four bytes are left from there, so a range of ten is refused as a whole and not
    // shortened to what exists.
    EXPECT_FALSE(ChatHistory::loadRange(file, text.size() - 4, 10, loadedAt)) << "past the file's end";
}

TEST(ChatHistory, APromptWhoseRoleIsEscapedCountsForTheCutAsItDoesForReading) {
    // Another program may escape any character; reading sees these lines as prompts, so the cut must too.
    const std::string text = "{\"type\":\"\\u0075ser\",\"content\":\"first\"}\n"
                             "{\"type\":\"assistant\",\"content\":\"answer\"}\n"
                             "{\"type\":\"us\\u0065r\",\"content\":\"second\"}\n";
    const auto decoded = ChatHistory::decode(text, currentDate());
    ASSERT_EQ(decoded.size(), 3u);
    // A synthetic message is not a prompt, so the cut below relies on this one being a real one.
    ASSERT_FALSE(decoded[2].isSynthetic);

    // Prompts are counted from zero, so 1 is the second one. Everything before its line is kept,
    // which here is the first prompt and its answer, and its own text is returned apart.
    const auto cut = ChatHistory::cutAtPrompt(text, 1, false);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->kept, text.substr(0, text.rfind("{\"type\":\"us")));
    EXPECT_EQ(cut->promptText, "second");
    // There are only two prompts, so the index 2 has nothing to cut at and gives no value.
    EXPECT_FALSE(ChatHistory::cutAtPrompt(text, 2, true));
}

TEST(ChatHistory, ALineNestedPastTheJsonLimitIsSkippedAlone) {
    // The brackets are balanced, so the line is sound JSON apart from its depth. A reader that
    // called itself for each level could run out of stack here.
    std::string deep =
        R"({"type":"user","content":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
    // The lines around it show that the skip ends at its line feed. The last line has no line feed
    // of its own and is read all the same.
    auto messages = ChatHistory::decode(R"({"type":"user","content":"before"})"
                                        "\n" +
                                            deep + "\n" + R"({"type":"assistant","content":"after"})",
                                        currentDate());
    expectMessages(messages, {{MessageRole::user, "before", false, {}, {}},
                              {MessageRole::assistant, "after", false, {}, {}}});
}

TEST(ChatHistory, RewriteOfALoadedHistoryWithBadLinesKeepsEveryGoodLine) {
    testkit::TempHome home;
    SessionStore store([] { return std::string("default-model"); });
    auto summary = store.createSession("/work/project", "model-a");
    // The path is worked out in the same way for the store and the test, so the test can put its
    // own bytes where the store will look.
    auto file = ZoriPaths::fromEnvironment().sessionDirectory("/work/project", summary.info.id) /
                ChatHistory::fileName;
    std::string fixture = readFixture("storage/chat_history_all_types.jsonl");
    {
        // Opened as binary so that the bytes arrive unchanged, the invalid ones included. The
        // inner block closes the stream, which gets everything into the file before the store
        // reads it.
        std::ofstream out(file, std::ios::binary);
        out << fixture;
    }
    auto first = store.loadHistory(summary.info.id, "/work/project");
    // Writes the loaded messages over the file. The bad lines are gone after that, so the second
    // reading meets only lines from the writer.
    store.rewriteHistory(first, summary.info.id, "/work/project");
    auto second = store.loadHistory(summary.info.id, "/work/project");
    // Asserted because the loop indexes both lists by the size of the first.
    ASSERT_EQ(second.size(), first.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(second[i].role, first[i].role);
        EXPECT_EQ(second[i].content, first[i].content);
        EXPECT_EQ(second[i].toolCallId, first[i].toolCallId);
        EXPECT_EQ(second[i].toolCalls, first[i].toolCalls);
    }
}

TEST(ChatHistory, AppendKeepsALineReadableAfterAnUnfinishedOneAndNeverRecreatesTheFolder) {
    testkit::TempHome home;
    SessionStore store([] { return std::string("default-model"); });
    auto summary = store.createSession("/work/project", "model-a");
    // A reference into summary, which therefore has to live as long as the id is used.
    const auto& id = summary.info.id;
    auto file = ZoriPaths::fromEnvironment().sessionDirectory("/work/project", id) / ChatHistory::fileName;

    store.appendHistoryRecord(Json{{"type", "user"}, {"content", "first"}}, id, "/work/project");
    {
        // A crash in the middle of an earlier append.
        std::ofstream out(file, std::ios::binary | std::ios::app);
        // There is no line feed after the broken piece, so the file now ends in the middle of a
        // line.
        out << R"({"type":"assistant","cont)";
    }
    // The store has to notice the missing line feed and add one first. Written straight on, the
    // new line would join the broken one and both would be lost.
    store.appendHistoryLine(R"({"type":"assistant","content":"after the crash"})", id, "/work/project");
    auto messages = store.loadHistory(id, "/work/project");
    // The broken line is skipped, and the lines on either side of it remain.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].content, "first");
    EXPECT_EQ(messages[1].content, "after the crash");

    // Takes away the whole session folder, as happens when a session is deleted while something
    // still writes to it.
    std::filesystem::remove_all(file.parent_path());
    // An append into a missing folder must fail loudly. Creating the folder again would bring back
    // a deleted session with a single line in it.
    EXPECT_THROW(store.appendHistoryLine(R"({"type":"user","content":"x"})", id, "/work/project"),
                 std::system_error);
    // A rewrite is held to the same rule, even with no messages to write.
    EXPECT_ANY_THROW(store.rewriteHistory({}, id, "/work/project"));
    // Checked after both attempts, so neither may have made the folder before it failed.
    EXPECT_FALSE(std::filesystem::exists(file.parent_path()));
    // Reading is milder than writing: a history that is not there is simply empty.
    EXPECT_TRUE(store.loadHistory(id, "/work/project").empty());
}

} // namespace
} // namespace kestrune
