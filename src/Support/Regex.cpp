#include "Support/Regex.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace kestrune {

namespace {

// Match data is per thread: a shared block would race, and allocating one per call costs more than the
// match of a short line.
struct MatchData {
    pcre2_match_data* data = pcre2_match_data_create(1, nullptr);
    ~MatchData() { pcre2_match_data_free(data); }
};

} // namespace

struct Regex::Compiled {
    pcre2_code* code = nullptr;
    bool jit = false;
    ~Compiled() { pcre2_code_free(code); }
};

Regex::Regex(std::string_view pattern, bool caseInsensitive) : compiled_(std::make_unique<Compiled>()) {
    std::uint32_t flags = PCRE2_UTF | PCRE2_UCP;
    if (caseInsensitive)
        flags |= PCRE2_CASELESS;
    int error = 0;
    PCRE2_SIZE offset = 0;
    compiled_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags,
                                    &error, &offset, nullptr);
    if (!compiled_->code) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(error, message, sizeof message);
        throw RegexError("Invalid regular expression at offset " + std::to_string(offset) + ": " +
                         reinterpret_cast<const char*>(message));
    }
    compiled_->jit = pcre2_jit_compile(compiled_->code, PCRE2_JIT_COMPLETE) == 0;
}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

bool Regex::search(std::string_view subject) const {
    thread_local MatchData match;
    auto text = reinterpret_cast<PCRE2_SPTR>(subject.data());
    int result = PCRE2_ERROR_JIT_STACKLIMIT;
    if (compiled_->jit)
        result = pcre2_jit_match(compiled_->code, text, subject.size(), 0, 0, match.data, nullptr);
    // The interpreter keeps its backtracking on the heap, so it goes on where the JIT stack ends.
    if (result == PCRE2_ERROR_JIT_STACKLIMIT)
        result =
            pcre2_match(compiled_->code, text, subject.size(), 0, PCRE2_NO_UTF_CHECK, match.data, nullptr);
    if (result == PCRE2_ERROR_NOMATCH)
        return false;
    if (result < 0) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(result, message, sizeof message);
        throw RegexError(std::string("Regular expression match failed: ") +
                         reinterpret_cast<const char*>(message));
    }
    return true;
}

namespace {

[[noreturn]] void throwMatchError(int code) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(code, message, sizeof message);
    throw RegexError(std::string("Regular expression replacement failed: ") +
                     reinterpret_cast<const char*>(message));
}

} // namespace

std::string Regex::replaceAll(std::string_view subject, std::string_view replacement) const {
    std::uint32_t options = PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH |
                            PCRE2_SUBSTITUTE_UNSET_EMPTY | PCRE2_SUBSTITUTE_UNKNOWN_UNSET;
    std::string output(subject.size() + subject.size() / 4 + 64, '\0');
    for (;;) {
        PCRE2_SIZE length = output.size();
        // No match data: the call makes one sized for the pattern's groups.
        const int result =
            pcre2_substitute(compiled_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0,
                             options, nullptr, nullptr, reinterpret_cast<PCRE2_SPTR>(replacement.data()),
                             replacement.size(), reinterpret_cast<PCRE2_UCHAR*>(output.data()), &length);
        if (result >= 0) {
            output.resize(length);
            return output;
        }
        if (result == PCRE2_ERROR_NOMEMORY) {
            // `length` now holds the size the whole output needs.
            output.resize(length);
        } else if (result == PCRE2_ERROR_JIT_STACKLIMIT && !(options & PCRE2_NO_JIT)) {
            // The interpreter keeps its backtracking on the heap, so it goes on where the JIT stack ends.
            options |= PCRE2_NO_JIT;
        } else {
            throwMatchError(result);
        }
    }
}

} // namespace kestrune
