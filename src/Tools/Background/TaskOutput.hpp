#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrune {

// The merged output of one background task, kept as UTF-8 text as it arrives. A character split across
// two reads is held back until its last byte comes; any other invalid byte becomes U+FFFD. Memory stays
// bounded however much the task prints: past characterLimit characters (user-perceived) the text is cut
// to its last keptCharacters, and past byteLimit bytes (a single character can be arbitrarily long) to
// its last keptBytes.
class TaskOutput {
  public:
    static constexpr std::size_t characterLimit = 500000;
    static constexpr std::size_t keptCharacters = 400000;
    static constexpr std::size_t byteLimit = 16 * characterLimit;
    static constexpr std::size_t keptBytes = 16 * keptCharacters;

    void append(std::string_view bytes);
    // The stream has ended: a character still incomplete becomes U+FFFD.
    void close();

    const std::string& text() const { return text_; }

  private:
    void appendText(std::string_view text);
    void bound();

    std::string text_;
    // The start of a character whose remaining bytes have not been read yet.
    std::string held_;
    // No fewer characters than text_ holds (each byte is at most one character); counted exactly only
    // when this passes the limit.
    std::size_t characterBound_ = 0;
};

} // namespace kestrune
