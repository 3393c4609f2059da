#pragma once

#include "Model/Configuration/ZoriPaths.hpp"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kestrune {

// Plain-text search over the markdown notes of the memory folder, for the memory-search tool.
// One search at a time; nothing is kept between calls.
class MemoryStore {
  public:
    explicit MemoryStore(ZoriPaths paths = ZoriPaths::fromEnvironment());

    // Each result: the file's path, a line feed, and the first 800 characters of its text. An
    // empty query matches every note. The limit is checked after each hit, so at least one hit
    // is answered when there is one.
    std::vector<std::string> search(const std::string& query, long long limit);

    // MEMORY.md's text; empty when it is missing or cannot be read.
    std::string readMemoryFile();

  private:
    const ZoriPaths paths_;
    std::mutex mutex_;
};

} // namespace kestrune
