#pragma once

#include <filesystem>
#include <string_view>

namespace kestrune {

class ZoriPaths;

// The folder demo mode works in, with the two files every showcase session can read and list.
namespace DemoWorkspace {

inline constexpr std::string_view readmeName = "README-demo.md";
inline constexpr std::string_view sampleSourcePath = "Sources/HelloKestrune.cpp";

std::string_view readmeText();
std::string_view sampleSourceText();

std::filesystem::path folder(const ZoriPaths& paths);

// Creates the folder and writes the files that are missing; a file that exists is never touched.
// Every error is ignored: the showcase is built all the same.
void prepare(const std::filesystem::path& folder);

} // namespace DemoWorkspace

} // namespace kestrune
