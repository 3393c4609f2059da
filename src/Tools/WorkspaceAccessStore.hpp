#pragma once

#include <stdexcept>
#include <string>

namespace kestrune {

struct WorkspaceAccessError : std::runtime_error {
    using std::runtime_error::runtime_error;

    // The refusal of a folder the user has not allowed, with the way to allow it.
    static WorkspaceAccessError notGranted(const std::string& path) {
        return WorkspaceAccessError(
            "No permission to access \u201c" + path +
            "\u201d.\nChoose the project folder with File \u2192 Open Workspace\u2026");
    }
};

// The check every file tool runs on a resolved path before touching it. This system grants every
// path; the app may supply a stricter one.
class WorkspaceAccessStore {
  public:
    virtual ~WorkspaceAccessStore();
    // Throws WorkspaceAccessError when the path may not be touched.
    virtual void ensureAccess(const std::string& path) const;
};

} // namespace kestrune
