#pragma once

#include <string>
#include <string_view>

namespace kestrune {

// A random (version 4) UUID in canonical upper-case form.
std::string makeUuid();
// The same in lower case: the form of session ids.
std::string makeLowercaseUuid();
// True for the canonical 8-4-4-4-12 hexadecimal form, either case.
bool isUuid(std::string_view text);

} // namespace kestrune
