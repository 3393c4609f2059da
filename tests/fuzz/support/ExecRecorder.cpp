// Loaded into a shell under test with LD_PRELOAD: every attempt to start a program is written, one path a
// line, to the file named by KESTRUNE_EXEC_LOG, and the process then ends with status 0 in its place.
// Nothing the shell would start ever runs, so a fuzzed command cannot touch the machine, and whatever it
// tried shows in the log. The one exception is the program named by KESTRUNE_EXEC_ALLOW (git): it runs,
// with this library loaded in turn, so what it starts is recorded and stopped the same way. Built
// without sanitizers: it lives in an uninstrumented shell.

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

namespace {

const char* logPath = nullptr;
const char* allowedName = nullptr;

[[gnu::constructor]] void readSettings() {
    logPath = std::getenv("KESTRUNE_EXEC_LOG");
    allowedName = std::getenv("KESTRUNE_EXEC_ALLOW");
}

bool isAllowed(const char* program) {
    if (program == nullptr || allowedName == nullptr || *allowedName == '\0')
        return false;
    const char* slash = std::strrchr(program, '/');
    return std::strcmp(slash != nullptr ? slash + 1 : program, allowedName) == 0;
}

template <typename Function> Function real(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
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

int execve(const char* path, char* const argv[], char* const envp[]) {
    if (!isAllowed(path))
        recordAndEnd(path);
    record(path);
    return real<int (*)(const char*, char* const[], char* const[])>("execve")(path, argv, envp);
}
int execv(const char* path, char* const argv[]) {
    if (!isAllowed(path))
        recordAndEnd(path);
    record(path);
    return real<int (*)(const char*, char* const[])>("execv")(path, argv);
}
int execvp(const char* file, char* const argv[]) {
    if (!isAllowed(file))
        recordAndEnd(file);
    record(file);
    return real<int (*)(const char*, char* const[])>("execvp")(file, argv);
}
int execvpe(const char* file, char* const argv[], char* const envp[]) {
    if (!isAllowed(file))
        recordAndEnd(file);
    record(file);
    return real<int (*)(const char*, char* const[], char* const[])>("execvpe")(file, argv, envp);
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
