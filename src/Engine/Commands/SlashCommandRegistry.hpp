#pragma once

#include "Engine/Commands/SlashCommand.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// The names of the built-in commands, as the table gives them; the session's handling dispatches on
// them.
namespace SlashCommandNames {
inline constexpr std::string_view help = "/help";
inline constexpr std::string_view newConversation = "/new";
inline constexpr std::string_view model = "/model";
inline constexpr std::string_view effort = "/effort";
inline constexpr std::string_view alwaysApprove = "/always-approve";
inline constexpr std::string_view autoMode = "/auto";
inline constexpr std::string_view normal = "/normal";
inline constexpr std::string_view compact = "/compact";
inline constexpr std::string_view rewind = "/rewind";
inline constexpr std::string_view rename = "/rename";
inline constexpr std::string_view plan = "/plan";
inline constexpr std::string_view exitPlan = "/exit-plan";
inline constexpr std::string_view context = "/context";
inline constexpr std::string_view copy = "/copy";
inline constexpr std::string_view exportConversation = "/export";
inline constexpr std::string_view stop = "/stop";
inline constexpr std::string_view interject = "/interject";
inline constexpr std::string_view sendNow = "/send-now";
inline constexpr std::string_view home = "/home";
inline constexpr std::string_view login = "/login";
inline constexpr std::string_view logout = "/logout";
inline constexpr std::string_view usage = "/usage";
inline constexpr std::string_view settings = "/settings";
inline constexpr std::string_view fork = "/fork";
inline constexpr std::string_view deleteSession = "/delete";
inline constexpr std::string_view btw = "/btw";
inline constexpr std::string_view imagine = "/imagine";
inline constexpr std::string_view imagineVideo = "/imagine-video";
inline constexpr std::string_view workflow = "/workflow";
inline constexpr std::string_view workflows = "/workflows";
inline constexpr std::string_view deepResearch = "/deep-research";
inline constexpr std::string_view goal = "/goal";
inline constexpr std::string_view loop = "/loop";
inline constexpr std::string_view extensions = "/mcps";
inline constexpr std::string_view remember = "/remember";
inline constexpr std::string_view memory = "/memory";
inline constexpr std::string_view viewPlan = "/view-plan";
} // namespace SlashCommandNames

// The one table of built-in slash commands, read by the composer's palette, the send action and the
// session's help. Built once on first use (safe when several threads ask at once) and then shared
// read-only.
namespace SlashCommandRegistry {

// The 37 commands in palette and help order; the same list on every call.
const std::vector<SlashCommand>& all();

// The help text: a heading, one block per command (usage in bold with the aliases, summary, the
// argument hint in italics), then two tips. Lines joined by "\n", none after the last.
std::string helpMarkdown();

// What the palette shows for the text typed so far: only its first word counts, with or without its
// "/", in any case; a command is listed when its name or an alias begins with that word. Table order,
// each command once; all of them for an empty word.
std::vector<SlashCommand> matches(std::string_view query);

// The command that has `word` (lower case, with its "/") as its name or an alias; null for none.
const SlashCommand* find(const std::string& word);

} // namespace SlashCommandRegistry

} // namespace kestrune
