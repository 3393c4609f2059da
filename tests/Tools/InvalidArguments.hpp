#pragma once

#include "Model/Records/ToolError.hpp"

#include <functional>
#include <optional>
#include <string>

namespace kestrune::testkit {

// The reason of the invalid-arguments ToolError that `call` throws; nullopt when it throws nothing. Any
// other error passes through.
inline std::optional<std::string> invalidArgumentsReason(const std::function<void()>& call) {
    try {
        call();
    } catch (const ToolError& error) {
        if (error.kind() != ToolError::Kind::invalidArguments)
            throw;
        return error.payload();
    }
    return std::nullopt;
}

} // namespace kestrune::testkit
