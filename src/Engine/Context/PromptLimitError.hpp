#pragma once

#include <exception>

namespace kestrune {

// Tells an error that means "the prompt was longer than the model accepts" from other failures,
// so the turn can compact and retry once instead of failing.
namespace PromptLimitError {

// An HTTP failure counts only with status 400 or 413, judged by its body; any other error by its
// description. Both are matched, lower-cased, against the phrases vendors use for it.
bool isPromptTooLong(const std::exception& error);

} // namespace PromptLimitError

} // namespace kestrune
