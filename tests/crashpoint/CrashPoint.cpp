// A library preloaded into a program under test (LD_PRELOAD) that stops it dead at one chosen system
// call, so a test can see what a crash at exactly that point leaves on disk. Set in the environment:
//   KESTRUNE_CRASH_CALL   rename, linkat or write: the call to watch;
//   KESTRUNE_CRASH_MATCH  text the call must carry: in a path it names (rename, linkat: either one) or
//                         in the bytes it writes (write);
//   KESTRUNE_CRASH_WHEN   "before" (the default) or "after" the call has done its work;
//   KESTRUNE_CRASH_COUNT  which matching call, counting from 1 (the default);
//   KESTRUNE_CRASH_SIGNAL "KILL" (the default) or "STOP", which holds the process where it is;
//   KESTRUNE_CRASH_NOTE   a file that gets the process id just before the signal, so the test knows.
// Only calls made through the C library's entry points are seen, which is every call of our code.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

std::atomic<int> matchingCalls{0};

std::string_view setting(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string_view(value) : std::string_view();
}

bool watches(std::string_view call) {
    return setting("KESTRUNE_CRASH_CALL") == call && !setting("KESTRUNE_CRASH_MATCH").empty();
}

bool carries(std::string_view text) {
    return text.find(setting("KESTRUNE_CRASH_MATCH")) != std::string_view::npos;
}

bool isAfter() {
    return setting("KESTRUNE_CRASH_WHEN") == "after";
}

// Counts this matching call; true when it is the one to stop at.
bool isChosen() {
    const std::string_view count = setting("KESTRUNE_CRASH_COUNT");
    const int wanted = count.empty() ? 1 : std::atoi(std::string(count).c_str());
    return ++matchingCalls == wanted;
}

template <typename Function> Function next(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

void crashNow() {
    const std::string_view note = setting("KESTRUNE_CRASH_NOTE");
    if (!note.empty()) {
        static auto realWrite = next<ssize_t (*)(int, const void*, size_t)>("write");
        const std::string pid = std::to_string(::getpid());
        int fd = ::open(std::string(note).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            [[maybe_unused]] ssize_t written = realWrite(fd, pid.data(), pid.size());
            ::close(fd);
        }
    }
    ::raise(setting("KESTRUNE_CRASH_SIGNAL") == "STOP" ? SIGSTOP : SIGKILL);
}

// Runs the real call, crashing before or after it when it is the chosen one.
template <typename Call> auto around(bool matches, Call call) {
    const bool chosen = matches && isChosen();
    if (chosen && !isAfter())
        crashNow();
    auto result = call();
    if (chosen)
        crashNow();
    return result;
}

bool namesMatch(const char* first, const char* second) {
    return (first && carries(first)) || (second && carries(second));
}

} // namespace

extern "C" {

int rename(const char* from, const char* to) {
    static auto real = next<int (*)(const char*, const char*)>("rename");
    return around(watches("rename") && namesMatch(from, to), [&] { return real(from, to); });
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
    static auto real = next<int (*)(int, const char*, int, const char*)>("renameat");
    return around(watches("rename") && namesMatch(from, to),
                  [&] { return real(fromFolder, from, toFolder, to); });
}

int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
    static auto real = next<int (*)(int, const char*, int, const char*, int)>("linkat");
    return around(watches("linkat") && namesMatch(from, to),
                  [&] { return real(fromFolder, from, toFolder, to, flags); });
}

ssize_t write(int fd, const void* bytes, size_t count) {
    static auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
    const bool matches =
        watches("write") && bytes && carries(std::string_view(static_cast<const char*>(bytes), count));
    return around(matches, [&] { return real(fd, bytes, count); });
}

} // extern "C"
