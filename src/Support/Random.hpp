#pragma once

#include <cstddef>
#include <vector>

namespace kestrune {

// Bytes from the kernel's cryptographic random source.
std::vector<unsigned char> secureRandomBytes(std::size_t count);

} // namespace kestrune
