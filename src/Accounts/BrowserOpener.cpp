#include "Accounts/BrowserOpener.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

extern char** environ;

namespace kestrune {

void openInBrowser(const std::string& url) {
    // xdg-open may run the browser in the foreground; a short-lived shell puts it in the
    // background so it is reparented and never left for us to reap.
    const char* script = "xdg-open \"$1\" >/dev/null 2>&1 &";
    const char* arguments[] = {"sh", "-c", script, "sh", url.c_str(), nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(arguments), environ) != 0)
        return;
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
}

} // namespace kestrune
