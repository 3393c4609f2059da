/*
 * Checks which kind of group a scrollback entry falls into, if it may be grouped at all. A tool
 * card is sorted by its tool name, or by its title when it has no name; a subagent card has a kind
 * of its own, and the other card kinds tested get none.
 */
#include "ScrollbackDisplay/VerbGroupKind.hpp"

#include "ScrollbackDisplay/CardEntries.hpp"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

using testkit::card;
using testkit::toolCall;
using VerbGroupKind::Kind;

// A tool name and its expected kind, where no value means that the card stands alone.
struct NamedKind {
    const char* name;
    std::optional<Kind> kind;
};

TEST(VerbGroupKind, ToolNamesFallUnderTheirVerbOrNeverGroup) {
    // Tools that change something, such as edits and commands, have no kind. "memory_search" and
    // "web_search" show that the more telling word wins over "search".
    const NamedKind table[] = {
        {"read_file", Kind::file},         {"list_dir", Kind::dir},
        {"scheduler_list", Kind::dir},     {"grep", Kind::search},
        {"deep_research", Kind::search},   {"memory_search", Kind::memory},
        {"web_search", Kind::web},         {"web_fetch", Kind::web},
        {"search_tool", Kind::other},      {"get_task_output", Kind::other},
        {"image_gen", Kind::other},        {"todo_write", std::nullopt},
        {"search_replace", std::nullopt},  {"run_terminal_command", std::nullopt},
        {"spawn_subagent", std::nullopt},  {"image_edit", std::nullopt},
        {"enter_plan_mode", std::nullopt}, {"Read_File", Kind::file},
        {"use_tool", std::nullopt},        {"ask_user_question", Kind::other},
    };
    for (const NamedKind& row : table)
        EXPECT_EQ(VerbGroupKind::classify(toolCall("t", row.name, "done")), row.kind) << row.name;
}

TEST(VerbGroupKind, ANamelessToolGoesByItsTitleAndAnEmptyNameIsOther) {
    ScrollbackEntry untitled = toolCall("t", std::nullopt, "done");
    untitled.title = "Grep sources";
    EXPECT_EQ(VerbGroupKind::classify(untitled), Kind::search);

    // An empty name is still a name: the title, which would give search, is not consulted.
    ScrollbackEntry emptyName = toolCall("t", "", "done");
    emptyName.title = "Grep sources";
    EXPECT_EQ(VerbGroupKind::classify(emptyName), Kind::other);
}

TEST(VerbGroupKind, SubagentsGroupAndOtherCardKindsNever) {
    EXPECT_EQ(VerbGroupKind::classify(card("s", ScrollbackEntryKind::subagent)), Kind::subagent);
    for (const ScrollbackEntryKind kind :
         {ScrollbackEntryKind::user, ScrollbackEntryKind::assistant, ScrollbackEntryKind::thinking,
          ScrollbackEntryKind::system, ScrollbackEntryKind::error, ScrollbackEntryKind::todo}) {
        ScrollbackEntry entry = card("c", kind);
        // The name would give Kind::file on a tool card, so the empty answer can only come from
        // the entry's kind.
        entry.toolName = "read_file";
        EXPECT_EQ(VerbGroupKind::classify(entry), std::nullopt) << rawValue(kind);
    }
}

} // namespace
} // namespace kestrune
