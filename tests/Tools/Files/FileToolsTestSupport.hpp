/*
 * Supplies what file tool tests share: services for a chosen home folder, a store that denies
 * access, a named pipe and a short way to run a tool.
 */
#pragma once

#include "Tools/Files/FileToolServices.hpp"
#include "Tools/ToolExecutor.hpp"
#include "Tools/ToolsTestSupport.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <string>

namespace kestrune::testkit {

// Refuses every path under one folder.
class RefusingAccess : public WorkspaceAccessStore {
  public:
    // Throws without looking at the path, so the workspace itself is refused too.
    void ensureAccess(const std::string& path) const override {
        throw WorkspaceAccessError("No access to " + path);
    }
};

inline FileToolServices fileToolServices(const std::filesystem::path& userHome) {
    return {userHome, std::make_shared<WorkspaceAccessStore>()};
}

inline void makeFifo(const std::filesystem::path& path) {
    // Throws on failure, so no test goes on without its pipe.
    if (::mkfifo(path.c_str(), 0644) != 0)
        throw std::runtime_error("mkfifo " + path.string());
}

inline ToolResult runTool(const ToolExecutor& tool, const std::string& arguments,
                          const std::filesystem::path& cwd) {
    return tool.run(arguments, toolContext(cwd), {});
}

} // namespace kestrune::testkit
