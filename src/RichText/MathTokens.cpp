/*
 * Turns math source into a tree of tokens in one pass. run() walks the source by grapheme at k_
 * and hands backslash commands to command(). A brace or fraction pushes a frame with open(), later
 * tokens go through emit() to the list that frame targets, and close() pops the frame and folds
 * its tokens into the enclosing list. k_ and the frames are never reset, so tokenize() makes a
 * fresh tokenizer for each source.
 */
#include "RichText/MathTokens.hpp"

#include "RichText/CharacterClasses.hpp"
#include "RichText/GraphemeIndex.hpp"
#include "Support/Text.hpp"

#include <array>

namespace kestrune {

namespace {

using Token = TWMathToken;

// = + - × ÷ ± ≤ ≥ ≠ ≈ → ← · /
constexpr std::array<std::string_view, 14> operatorCharacters{"=",
                                                              "+",
                                                              "-",
                                                              "\xC3\x97",
                                                              "\xC3\xB7",
                                                              "\xC2\xB1",
                                                              "\xE2\x89\xA4",
                                                              "\xE2\x89\xA5",
                                                              "\xE2\x89\xA0",
                                                              "\xE2\x89\x88",
                                                              "\xE2\x86\x92",
                                                              "\xE2\x86\x90",
                                                              "\xC2\xB7",
                                                              "/"};

// Commands whose braced argument is shown as written: the three of the table and three more faces.
constexpr std::array<std::string_view, 8> fontCommands{"text",   "mathrm", "mathbf", "boldsymbol",
                                                       "mathit", "mathsf", "mathtt", "mathbb"};

bool isOperator(std::string_view c) {
    for (std::string_view op : operatorCharacters) {
        if (c == op)
            return true;
    }
    return false;
}

// Gives the same bytes as operatorCharacters holds, so "\times" and a typed × make equal tokens.
std::optional<std::string_view> commandOperator(std::string_view name) {
    if (name == "times")
        return "\xC3\x97";
    if (name == "div" || name == "over")
        return "\xC3\xB7";
    if (name == "pm")
        return "\xC2\xB1";
    if (name == "leq")
        return "\xE2\x89\xA4";
    if (name == "geq")
        return "\xE2\x89\xA5";
    if (name == "neq" || name == "ne")
        return "\xE2\x89\xA0";
    if (name == "approx")
        return "\xE2\x89\x88";
    if (name == "to" || name == "rightarrow")
        return "\xE2\x86\x92";
    if (name == "leftarrow")
        return "\xE2\x86\x90";
    if (name == "cdot")
        return "\xC2\xB7";
    return std::nullopt;
}

// Classes a grapheme by its first code point alone: a letter followed by a combining accent still
// counts as a letter.
char32_t firstCodePoint(std::string_view character) {
    return rich::codePointAt(character, 0).value;
}

// Reads one source into tokens. Every "{" opens a frame on an explicit stack and every "}" closes the
// top one, so braces are matched as the source is read once. Braces written as "\{" open a frame that
// adds no group of its own, as do braces nested deeper than the cap.
class MathTokenizer {
  public:
    // n_ is computed from chars_, so these members have to stay declared in this order. source_ is
    // only a view, and the caller's text must outlive the tokenizer.
    explicit MathTokenizer(std::string_view source) : source_(source), chars_(source), n_(chars_.count()) {}

    std::vector<Token> run();

  private:
    enum class Role { top, group, numerator, denominator, transparent, flatNumerator };

    struct Frame {
        Role role;
        std::vector<Token> tokens;
        // Filled only in a denominator frame: the finished numerator waits here until the fraction
        // can be built.
        std::vector<Token> numerator;
        // The frame whose list receives this frame's tokens: itself, or for a frame that adds no group,
        // the nearest enclosing one that does (so closing it moves nothing).
        std::size_t target;
    };

    void emit(Token token) { frames_[frames_.back().target].tokens.push_back(std::move(token)); }
    void open(Role role, std::vector<Token> numerator = {});
    void close();
    void command(std::string_view name);
    void openFraction();
    // After a numerator: whether the denominator's "{" follows (white space skipped).
    bool denominatorFollows();
    void skipWhitespace() {
        while (k_ < n_ && rich::isWhitespace(firstCodePoint(chars_.at(k_))))
            ++k_;
    }

    std::string_view source_;
    rich::GraphemeIndex chars_;
    std::size_t n_;
    std::size_t k_ = 0;
    std::vector<Frame> frames_;
    // How many group, numerator and denominator frames are open. open() raises it and close()
    // lowers it for these three roles alone.
    std::size_t nested_ = 0;
};

void MathTokenizer::open(Role role, std::vector<Token> numerator) {
    bool nests = role == Role::group || role == Role::numerator || role == Role::denominator;
    // With 32 levels open, the next "{" becomes transparent and a numerator becomes flat. Neither
    // is counted in nested_, so close() must not lower it for them.
    if (nests && nested_ >= Token::maxNesting)
        role = role == Role::numerator ? Role::flatNumerator : Role::transparent;
    else if (nests)
        ++nested_;
    bool forwards = role == Role::transparent || role == Role::flatNumerator;
    // frames_.size() is the index the new frame is about to get, so it targets itself. A
    // forwarding frame copies the target below it, so a chain of them still reaches the real list
    // in one step.
    std::size_t target = forwards ? frames_.back().target : frames_.size();
    frames_.push_back(Frame{role, {}, std::move(numerator), target});
}

void MathTokenizer::close() {
    // A stray "}" with only the top frame left is dropped; that frame has to survive, as run()
    // returns its tokens.
    if (frames_.size() == 1)
        return;
    Frame frame = std::move(frames_.back());
    frames_.pop_back();
    std::vector<Token>& parent = frames_[frames_.back().target].tokens;
    switch (frame.role) {
    case Role::group:
        --nested_;
        parent.push_back(Token::group(std::move(frame.tokens)));
        break;
    case Role::numerator:
        // Lowered before the denominator opens and takes over the same level, so a numerator that
        // fitted under the cap has a denominator that fits too.
        --nested_;
        if (denominatorFollows()) {
            ++k_;
            // open() may reallocate frames_, so parent must not be used after this call.
            open(Role::denominator, std::move(frame.tokens));
        } else {
            parent.push_back(Token::frac(std::move(frame.tokens), {}));
        }
        break;
    case Role::denominator:
        --nested_;
        parent.push_back(Token::frac(std::move(frame.numerator), std::move(frame.tokens)));
        break;
    case Role::flatNumerator:
        // Too deep for a stacked fraction: numerator, "/", denominator in the row.
        if (denominatorFollows()) {
            ++k_;
            open(Role::transparent);
            emit(Token::op("/"));
        }
        break;
    case Role::transparent:
    case Role::top:
        break;
    }
}

bool MathTokenizer::denominatorFollows() {
    // The white space is consumed even when no "{" follows: "\frac{a} b" gives no space token
    // before b.
    skipWhitespace();
    return chars_.is(k_, '{');
}

void MathTokenizer::openFraction() {
    skipWhitespace();
    if (k_ < n_ && chars_.is(k_, '{')) {
        ++k_;
        open(Role::numerator);
        return;
    }
    // No first group, and the second is looked for at the same character, so none either.
    emit(Token::frac({}, {}));
}

void MathTokenizer::command(std::string_view name) {
    if (name == "frac") {
        openFraction();
        return;
    }
    for (std::string_view font : fontCommands) {
        if (name == font) {
            // readBracedGroup() counts bytes and k_ counts graphemes, so the position is converted
            // both ways. The content becomes one text token and is not tokenized; without a "{"
            // that token is empty.
            std::size_t position = chars_.offset(k_);
            auto content = Token::readBracedGroup(source_, position);
            k_ = chars_.indexOfOffset(position);
            emit(Token::text(content.value_or("")));
            return;
        }
    }
    if (auto op = commandOperator(name)) {
        emit(Token::op(std::string(*op)));
    } else if (name == "dots" || name == "ldots") {
        emit(Token::text("\xE2\x80\xA6"));
    } else if (name == "quad" || name == "qquad" || name == ",") {
        emit(Token::space());
    } else if (name.empty()) {
        // For a character other than a brace nothing is consumed here, so in "\%" run() reads the
        // "%" next, as text.
        if (chars_.is(k_, '{')) {
            ++k_;
            open(Role::transparent);
        } else if (chars_.is(k_, '}')) {
            ++k_;
            close();
        }
    } else {
        // An unknown command keeps its name without the backslash: "\alpha" gives the identifier
        // "alpha".
        emit(Token::ident(std::string(name)));
    }
}

std::vector<Token> MathTokenizer::run() {
    frames_.push_back(Frame{Role::top, {}, {}, 0});
    while (k_ < n_) {
        std::string_view c = chars_.at(k_);
        char32_t first = firstCodePoint(c);
        if (rich::isWhitespace(first)) {
            emit(Token::space());
            ++k_;
        } else if (chars_.is(k_, '\\')) {
            std::size_t start = ++k_;
            while (k_ < n_ && rich::isLetter(firstCodePoint(chars_.at(k_))))
                ++k_;
            // A comma is a name only directly after the backslash: "\," is a space, while "\pm,"
            // leaves the comma to be read by itself.
            if (k_ == start && k_ < n_ && chars_.is(k_, ','))
                ++k_;
            command(chars_.slice(start, k_));
        } else if (chars_.is(k_, '{')) {
            ++k_;
            open(Role::group);
        } else if (chars_.is(k_, '}')) {
            ++k_;
            close();
        } else if (isOperator(c)) {
            emit(Token::op(std::string(c)));
            ++k_;
        } else if (rich::isNumeric(first) || chars_.is(k_, '.')) {
            // A comma continues a number but cannot start one: "1,000.5" is one token, ",5" is a
            // text and a number.
            std::size_t start = k_;
            while (k_ < n_ && (rich::isNumeric(firstCodePoint(chars_.at(k_))) || chars_.is(k_, '.') ||
                               chars_.is(k_, ',')))
                ++k_;
            emit(Token::number(std::string(chars_.slice(start, k_))));
        } else if (rich::isLetter(first)) {
            std::size_t start = k_;
            while (k_ < n_ && (rich::isLetter(firstCodePoint(chars_.at(k_))) || chars_.is(k_, '\'')))
                ++k_;
            emit(Token::ident(std::string(chars_.slice(start, k_))));
        } else {
            emit(Token::text(std::string(c)));
            ++k_;
        }
    }
    // Braces still open are closed as if at the end of the source: "{a+b" gives the same group as
    // "{a+b}".
    while (frames_.size() > 1)
        close();
    return std::move(frames_.back().tokens);
}

} // namespace

std::vector<TWMathToken> TWMathToken::tokenize(std::string_view source) {
    return MathTokenizer(source).run();
}

std::optional<std::string> TWMathToken::readBracedGroup(std::string_view source, std::size_t& position) {
    while (position < source.size()) {
        rich::CodePoint c = rich::codePointAt(source, position);
        if (!rich::isWhitespace(c.value))
            break;
        position += c.length;
    }
    if (position >= source.size() || source[position] != '{')
        return std::nullopt;
    std::size_t start = ++position;
    int depth = 1;
    // Bytes are enough here, since "{" and "}" cannot occur inside a multibyte UTF-8 character.
    // For "{a{b}c}" the depth goes 1, 2, 1, 0 and the content is "a{b}c".
    for (; position < source.size(); ++position) {
        if (source[position] == '{') {
            ++depth;
        } else if (source[position] == '}' && --depth == 0) {
            std::string content(source.substr(start, position - start));
            ++position;
            return content;
        }
    }
    return std::string(source.substr(start));
}

std::string unescapeMathEntities(std::string_view source) {
    // The innermost call runs first, so "&amp;lt;" becomes "&lt;" and then "<".
    return replacingAll(replacingAll(replacingAll(source, "&amp;", "&"), "&lt;", "<"), "&gt;", ">");
}

} // namespace kestrune
