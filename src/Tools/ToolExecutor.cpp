#include "Tools/ToolExecutor.hpp"

namespace kestrune {

ToolExecutor::~ToolExecutor() = default;

} // namespace kestrune
