/*
 * Keeps text in a reference-counted std::string that copies share, with null standing for empty
 * text. Reads of the text go through str(); changes in place go through edit(), which first parts
 * this copy from other holders, while assignment and clear() just let go of the buffer.
 * References, iterators and views belong to the buffer the copy had when they were taken, so take
 * them again after a change.
 */
#pragma once

#include <concepts>
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace kestrune {

// Text whose copies share one buffer until one of them is changed: a long answer is held once
// though its message, its card and every snapshot of them refer to it. Reads as a std::string;
// a change gives the changed copy a buffer of its own first, so no other holder sees it. Copies
// may be read on several threads, as std::string's may.
class SharedText {
  public:
    SharedText() = default;
    SharedText(std::string text)
        : text_(text.empty() ? nullptr : std::make_shared<std::string>(std::move(text))) {}
    SharedText(std::string_view text) : SharedText(std::string(text)) {}
    // Without this overload a literal would fit std::string and std::string_view equally well and
    // be ambiguous. The pointer must not be null, as for std::string.
    SharedText(const char* text) : SharedText(std::string(text)) {}

    SharedText& operator=(std::string text) {
        *this = SharedText(std::move(text));
        return *this;
    }
    // The characters are copied before the old buffer is let go, so a view into this very text may
    // be assigned: with "abcd", a view of its last two leaves "cd".
    SharedText& operator=(std::string_view text) { return *this = std::string(text); }
    SharedText& operator=(const char* text) { return *this = std::string(text); }

    const std::string& str() const { return text_ ? *text_ : empty_; }
    operator const std::string&() const { return str(); }
    operator std::string_view() const { return str(); }

    // Whether this copy and `other` read the same buffer.
    bool sharesBufferWith(const SharedText& other) const { return text_ && text_ == other.text_; }

    std::size_t size() const { return str().size(); }
    std::size_t length() const { return str().size(); }
    bool empty() const { return str().empty(); }
    const char* data() const { return str().data(); }
    const char* c_str() const { return str().c_str(); }
    std::string::const_iterator begin() const { return str().begin(); }
    std::string::const_iterator end() const { return str().end(); }
    char operator[](std::size_t at) const { return str()[at]; }
    char front() const { return str().front(); }
    char back() const { return str().back(); }
    std::string substr(std::size_t at = 0, std::size_t count = std::string::npos) const {
        return str().substr(at, count);
    }
    template <typename... Args> std::size_t find(Args&&... args) const {
        return str().find(std::forward<Args>(args)...);
    }
    template <typename... Args> std::size_t rfind(Args&&... args) const {
        return str().rfind(std::forward<Args>(args)...);
    }
    template <typename Prefix> bool starts_with(const Prefix& prefix) const {
        return str().starts_with(prefix);
    }
    template <typename Suffix> bool ends_with(const Suffix& suffix) const { return str().ends_with(suffix); }
    template <typename Part> bool contains(const Part& part) const {
        return str().find(part) != std::string::npos;
    }

    // The text to change in place, this copy's own.
    std::string& edit();
    // Asks edit() anew on each call, so a copy taken between two appends keeps the shorter text; a
    // reference kept from edit() would write into both.
    template <typename Tail> SharedText& operator+=(const Tail& tail) {
        edit() += tail;
        return *this;
    }
    template <typename... Args> SharedText& append(Args&&... args) {
        edit().append(std::forward<Args>(args)...);
        return *this;
    }
    template <typename... Args> SharedText& assign(Args&&... args) {
        edit().assign(std::forward<Args>(args)...);
        return *this;
    }
    void push_back(char c) { edit().push_back(c); }
    void reserve(std::size_t capacity) { edit().reserve(capacity); }
    // Going through edit() would copy a shared text just to empty it; other holders keep theirs.
    void clear() { text_.reset(); }

    friend bool operator==(const SharedText& a, const SharedText& b) {
        // One buffer, or null on both sides, settles it without reading characters. The comparison
        // of strings still has to follow: empty text may be null or a buffer that reserve() made.
        return a.text_ == b.text_ || a.str() == b.str();
    }
    template <typename Text>
    requires(!std::same_as<Text, SharedText> &&
             std::convertible_to<const Text&, std::string_view>) friend bool
    operator==(const SharedText& a, const Text& b) {
        return a.str() == std::string_view(b);
    }
    friend auto operator<=>(const SharedText& a, const SharedText& b) { return a.str() <=> b.str(); }

    friend std::string operator+(const SharedText& a, const SharedText& b) { return a.str() + b.str(); }
    template <typename Text>
    requires(!std::same_as<Text, SharedText> &&
             std::convertible_to<const Text&, std::string_view>) friend std::string
    operator+(const SharedText& a, const Text& b) {
        return a.str() + std::string(std::string_view(b));
    }
    // C++20 swaps the operands of == by itself but not those of +, so text on the left needs its
    // own overload.
    template <typename Text>
    requires(!std::same_as<Text, SharedText> &&
             std::convertible_to<const Text&, std::string_view>) friend std::string
    operator+(const Text& a, const SharedText& b) {
        return std::string(std::string_view(a)) + b.str();
    }

  private:
    // str() returns a reference, so null text needs a string that outlives the call.
    static inline const std::string empty_{};
    std::shared_ptr<std::string> text_;
};

std::ostream& operator<<(std::ostream& out, const SharedText& text);

} // namespace kestrune

template <> struct std::hash<kestrune::SharedText> {
    // Hashes the characters, not the pointer, so texts equal under == hash alike whichever buffers
    // they hold.
    std::size_t operator()(const kestrune::SharedText& text) const noexcept {
        return std::hash<std::string>{}(text.str());
    }
};
