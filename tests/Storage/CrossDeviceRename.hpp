#pragma once

#include <filesystem>
#include <system_error>

namespace kestrune::testkit {

// A rename that always fails as one across file systems does, so the copy-then-remove path runs.
inline std::error_code crossDeviceRename(const std::filesystem::path&, const std::filesystem::path&) {
    return std::make_error_code(std::errc::cross_device_link);
}

} // namespace kestrune::testkit
