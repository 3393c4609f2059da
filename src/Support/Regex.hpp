#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kestrune {

// A pattern that does not compile; the message names the problem and its offset.
struct RegexError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A compiled PCRE2 pattern (UTF-8, Unicode properties, JIT when available). One object may be used
// from several threads at once.
class Regex {
  public:
    // Throws RegexError.
    explicit Regex(std::string_view pattern, bool caseInsensitive = false);
    ~Regex();
    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;

    // Whether the pattern matches anywhere in `subject`, which must be valid UTF-8; "^" and "$" anchor
    // at its ends. Throws RegexError when the match cannot be decided (a match limit is reached).
    bool search(std::string_view subject) const;
    // `subject` with every match replaced by `replacement`, in which "$1" (or "${1}") stands for the
    // first group's text and "$$" for a dollar sign; a group that did not take part reads as empty.
    // `subject` must be valid UTF-8. Throws RegexError when a match cannot be decided or the
    // replacement is malformed.
    std::string replaceAll(std::string_view subject, std::string_view replacement) const;

  private:
    struct Compiled;
    std::unique_ptr<Compiled> compiled_;
};

} // namespace kestrune
