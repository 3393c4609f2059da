#include "Accounts/BrowserOpener.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

extern char** environ;

namespace kestrune {

void openInBrowser(const std::string& url) {
    // xdg-open may run the browser in the foreground; a short-lived shell puts it in the
    // background, in a session of its own: once orphaned it comes to this program (the reaper of
    // orphans below it), which leaves it running and reaps it as one it only adopted.
    const char* script = "xdg-open \"$1\" >/dev/null 2>&1 &";
    const char* arguments[] = {"sh", "-c", script, "sh", url.c_str(), nullptr};
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t child = 0;
    const int error =
        posix_spawn(&child, "/bin/sh", nullptr, &attributes, const_cast<char* const*>(arguments), environ);
    posix_spawnattr_destroy(&attributes);
    if (error != 0)
        return;
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
}

} // namespace kestrune
