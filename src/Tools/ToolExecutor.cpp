/*
 * Gives the tool interface its destructor and a default that judges no write place, whatever the
 * arguments.
 */
#include "Tools/ToolExecutor.hpp"

namespace kestrune {

ToolExecutor::~ToolExecutor() = default;

std::shared_ptr<const JudgedPlace> ToolExecutor::judgeWritePlace(const std::string&,
                                                                 const ToolContext&) const {
    return nullptr;
}

} // namespace kestrune
