#pragma once

#include "Model/Records/AnyCodable.hpp"
#include "Model/Records/RawValue.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// The system's own classification of a tool; raw value = case name.
enum class ToolKind {
    read,
    edit,
    write,
    delete_,
    listDir,
    search,
    execute,
    webSearch,
    webFetch,
    task,
    plan,
    enterPlan,
    exitPlan,
    askUser,
    memorySearch,
    memoryGet,
    skill,
    monitor,
    scheduler,
    imageGen,
    videoGen,
    lsp,
    searchTool,
    useTool,
    goalUpdate,
    other,
};

inline constexpr std::array allToolKinds{
    ToolKind::read,       ToolKind::edit,    ToolKind::write,        ToolKind::delete_,
    ToolKind::listDir,    ToolKind::search,  ToolKind::execute,      ToolKind::webSearch,
    ToolKind::webFetch,   ToolKind::task,    ToolKind::plan,         ToolKind::enterPlan,
    ToolKind::exitPlan,   ToolKind::askUser, ToolKind::memorySearch, ToolKind::memoryGet,
    ToolKind::skill,      ToolKind::monitor, ToolKind::scheduler,    ToolKind::imageGen,
    ToolKind::videoGen,   ToolKind::lsp,     ToolKind::searchTool,   ToolKind::useTool,
    ToolKind::goalUpdate, ToolKind::other,
};

// `ToolKind::delete_` is written "delete".
std::string_view rawValue(ToolKind kind);
template <> std::optional<ToolKind> fromRawValue<ToolKind>(std::string_view text);

// A tool as the model sees it (name, description, parameter schema) plus its classification.
// Identified by `name`. It has no JSON form of its own: the backends turn it into request JSON.
struct ToolDefinition {
    std::string name{};
    std::string description{};
    // The JSON Schema object of the arguments ("type", "properties", "required", ...).
    AnyCodable::Object parametersJSONSchema{};
    ToolKind kind = ToolKind::other;
    bool isReadOnly = false;

    bool operator==(const ToolDefinition&) const = default;
};

} // namespace kestrune

template <> struct std::hash<kestrune::ToolDefinition> {
    std::size_t operator()(const kestrune::ToolDefinition& definition) const noexcept;
};
