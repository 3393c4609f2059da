// Loaded into a shell under test with LD_PRELOAD: every attempt to start a program is written, one path a
// line, to the file named by KESTRUNE_EXEC_LOG, and the process then ends with status 0 in its place.
// Nothing the shell would start ever runs, so a fuzzed command cannot touch the machine, and whatever it
// tried shows in the log. Built without sanitizers: it lives in an uninstrumented shell.

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

namespace {

const char* logPath = nullptr;

[[gnu::constructor]] void readLogPath() {
    logPath = std::getenv("KESTRUNE_EXEC_LOG");
}

void record(const char* program) {
    if (logPath == nullptr)
        return;
    int fd = ::open(logPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const char* name = program != nullptr ? program : "(null)";
    (void)!::write(fd, name, std::strlen(name));
    (void)!::write(fd, "\n", 1);
    ::close(fd);
}

[[noreturn]] void recordAndEnd(const char* program) {
    record(program);
    ::_exit(0);
}

} // namespace

extern "C" {

int execve(const char* path, char* const[], char* const[]) {
    recordAndEnd(path);
}
int execv(const char* path, char* const[]) {
    recordAndEnd(path);
}
int execvp(const char* file, char* const[]) {
    recordAndEnd(file);
}
int execvpe(const char* file, char* const[], char* const[]) {
    recordAndEnd(file);
}
int execl(const char* path, const char*, ...) {
    recordAndEnd(path);
}
int execlp(const char* file, const char*, ...) {
    recordAndEnd(file);
}
int execle(const char* path, const char*, ...) {
    recordAndEnd(path);
}
int fexecve(int, char* const[], char* const[]) {
    recordAndEnd("(fexecve)");
}
int posix_spawn(pid_t*, const char* path, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                char* const[], char* const[]) {
    record(path);
    return EPERM;
}
int posix_spawnp(pid_t*, const char* file, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                 char* const[], char* const[]) {
    record(file);
    return EPERM;
}

} // extern "C"
