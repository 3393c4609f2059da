#include "Tools/Todos/TodoWriteTool.hpp"

#include "Support/Text.hpp"
#include "Tools/InvalidArguments.hpp"
#include "Tools/ToolsTestSupport.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace kestrune {
namespace {

// GoogleTest builds a new fixture for each test, so no list carries over from one test to the
// next.
class TodoWriteToolTest : public ::testing::Test {
  protected:
    ToolResult write(const std::string& arguments, const std::string& sessionId = "session-1") {
        return tool.run(arguments, testkit::toolContext("/tmp", sessionId), {});
    }

    // Declared before the tool, whose initializer reads it. Both use the same stores, so a test
    // sees the tool's writes here.
    std::shared_ptr<TodoStores> stores = std::make_shared<TodoStores>();
    TodoWriteTool tool{stores};
};

// The starting list of the table below. Being a replace, it also clears away what the case before
// left, and its three different statuses show which items a write touched.
const std::string threeItems = R"({"merge": false, "todos": [
    {"id": "1", "content": "plan", "status": "completed"},
    {"id": "2", "content": "build", "status": "in_progress"},
    {"id": "3", "content": "test", "status": "pending"}]})";

TEST_F(TodoWriteToolTest, MergesOrReplacesTheList) {
    struct Case {
        const char* name;
        std::string arguments;
        std::string output;
    };
    // Only a boolean false replaces; the string "false" merges. An item sent without content takes
    // it from the old item with that id, in either mode, while a missing status becomes pending
    // instead of being kept. So replacing with id 1 twice gives "plan", taken from the old list,
    // and then "x", as two items, whereas a merge folds id 5 sent twice into one.
    const Case cases[] = {
        {"merge is the default; unsent items stay",
         R"({"todos": [{"id": "1", "content": "plan", "status": "completed"}, {"id": "2", "content": "build", "status": "completed"}]})",
         "[completed] 1: plan\n[completed] 2: build\n[pending] 3: test"},
        {"merging without content keeps the content", R"({"todos": [{"id": "3", "status": "cancelled"}]})",
         "[completed] 1: plan\n[in_progress] 2: build\n[cancelled] 3: test"},
        {"merging without status sets pending", R"({"todos": [{"id": "1", "content": "plan again"}]})",
         "[pending] 1: plan again\n[in_progress] 2: build\n[pending] 3: test"},
        {"a new item is appended, also without content", R"({"todos": [{"id": "4"}]})",
         "[completed] 1: plan\n[in_progress] 2: build\n[pending] 3: test\n[pending] 4: "},
        {"the same id twice ends as one item",
         R"({"todos": [{"id": "5", "content": "a"}, {"id": "5", "content": "b", "status": "completed"}]})",
         "[completed] 1: plan\n[in_progress] 2: build\n[pending] 3: test\n[completed] 5: b"},
        {"a status in the wrong case is pending", R"({"todos": [{"id": "2", "status": "In_Progress"}]})",
         "[completed] 1: plan\n[pending] 2: build\n[pending] 3: test"},
        {"items without a string id are skipped",
         R"({"todos": [{"content": "no id"}, {"id": 7, "content": "number"}, {"id": "3", "status": "completed"}]})",
         "[completed] 1: plan\n[in_progress] 2: build\n[completed] 3: test"},
        {"merge given as a string still merges",
         R"({"merge": "false", "todos": [{"id": "3", "status": "completed"}]})",
         "[completed] 1: plan\n[in_progress] 2: build\n[completed] 3: test"},
        {"replace keeps only what is sent", R"({"merge": false, "todos": [{"id": "9", "content": "only"}]})",
         "[pending] 9: only"},
        {"replacing without content keeps the content of that id",
         R"({"merge": false, "todos": [{"id": "2", "status": "completed"}, {"id": "8"}]})",
         "[completed] 2: build\n[pending] 8: "},
        {"replace keeps duplicates",
         R"({"merge": false, "todos": [{"id": "1"}, {"id": "1", "content": "x"}]})",
         "[pending] 1: plan\n[pending] 1: x"},
        {"an empty replace empties the list", R"({"merge": false, "todos": []})", ""},
        {"an empty merge changes nothing", R"({"todos": []})",
         "[completed] 1: plan\n[in_progress] 2: build\n[pending] 3: test"},
    };
    for (const auto& c : cases) {
        write(threeItems);
        const ToolResult result = write(c.arguments);
        EXPECT_EQ(result, ToolResult::ok(c.output)) << c.name;
        // An empty merge changes nothing, so it serves as a read of the stored list.
        EXPECT_EQ(write(R"({"todos": []})").output, c.output)
            << c.name << ": the list kept is the one answered";
    }
}

TEST_F(TodoWriteToolTest, RefusesTodosThatAreNotAnArrayOfObjects) {
    // One element that is not an object refuses the whole call, as in [{}, 2]. An object without
    // an id is not a reason to refuse: the table above shows such items skipped.
    for (const char* arguments : {"{}", R"({"todos": "1"})", R"({"todos": {"id": "1"}})",
                                  R"({"todos": ["1"]})", R"({"todos": [{}, 2]})"}) {
        EXPECT_EQ(testkit::invalidArgumentsReason([&] { write(arguments); }), "todos array required")
            << arguments;
    }
    EXPECT_TRUE(stores->store("session-1")->items().empty());
}

TEST_F(TodoWriteToolTest, EachSessionWritesItsOwnList) {
    // Both sessions use id "1", so a list shared between them would show up as one overwritten
    // item.
    write(R"({"todos": [{"id": "1", "content": "alpha's"}]})", "alpha");
    EXPECT_EQ(write(R"({"todos": [{"id": "1", "content": "beta's"}]})", "beta"),
              ToolResult::ok("[pending] 1: beta's"));
    EXPECT_EQ(stores->store("alpha")->items(),
              (std::vector<TodoItem>{{"1", "alpha's", TodoStatus::pending}}));
    EXPECT_EQ(stores->store("beta")->items(), (std::vector<TodoItem>{{"1", "beta's", TodoStatus::pending}}));
    // Two holders of one session (an actor still winding down beside its successor) share the list;
    // it is forgotten when the last of them lets go.
    std::shared_ptr<TodoStore> first = stores->hold("alpha");
    std::shared_ptr<TodoStore> second = stores->hold("alpha");
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->items().size(), 1u);
    first.reset();
    EXPECT_EQ(stores->store("alpha")->items().size(), 1u);
    second.reset();
    EXPECT_TRUE(stores->store("alpha")->items().empty());
    // Letting go of alpha leaves beta alone. Beta was never held, and its list is still there: it
    // is the release of the last holder that drops a list, not the lack of one.
    EXPECT_EQ(stores->store("beta")->items().size(), 1u);
}

// Every fifth write replaces and the others merge, over seven ids in turn. Write 5 leaves only
// item 5, writes 6 to 9 add items 6, 0, 1 and 2, and write 10 cuts the list back to item 3, so
// lists keep growing and shrinking while the other session writes.
TEST_F(TodoWriteToolTest, SessionsWritingAtOnceKeepSeparateLists) {
    constexpr int writes = 300;
    auto writer = [this](std::string session) {
        // The session is captured by copy because the thread outlives the call that started it.
        return std::jthread([this, session] {
            for (int i = 0; i < writes; ++i) {
                const std::string id = session + "-" + std::to_string(i % 7);
                const ToolResult result =
                    write(Json{{"merge", i % 5 != 0}, {"todos", {{{"id", id}, {"content", session}}}}}.dump(),
                          session);
                // The answer is this session's list as its own write left it.
                for (const auto& line : splitLines(result.output))
                    ASSERT_TRUE(line.ends_with(": " + session) &&
                                line.find("] " + session + "-") != std::string::npos)
                        << line;
                // A failed ASSERT returns from the lambda, so it ends this writer only; the other
                // one runs on.
                ASSERT_NE(result.output.find("] " + id + ": "), std::string::npos);
            }
        });
    };
    {
        // Each jthread joins when it is destroyed, so both writers are done when this block ends
        // and the stores can then be read in their final state.
        auto alpha = writer("alpha");
        auto beta = writer("beta");
    }
    // The last replace is write 295, which leaves item 1; writes 296 to 299 add items 2 to 5. Each
    // list therefore ends with five items to check.
    for (const std::string session : {"alpha", "beta"})
        for (const auto& item : stores->store(session)->items())
            EXPECT_EQ(item.content, session);
}

} // namespace
} // namespace kestrune
