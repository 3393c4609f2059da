#pragma once

#include "Support/Json.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The parser's lexer takes some 25 ns a byte of a string (each byte is read, kept for error messages
// and appended on its own), most of a second for a 30 MB answer. Long strings are read here instead,
// by a scanner that copies runs of plain bytes whole, and the parser reads the rest of the text, each
// long string left in it as "". The handler is given the scanner's text where the parser gives "", so
// it sees exactly the events, and the parse has exactly the outcome, of the parser reading the text.
namespace kestrune::JsonLongStrings {

// The text between a string's quotes as written, unescaped as the parser unescapes it; none where the
// parser refuses it (a control byte, ill-formed UTF-8, an unknown escape, a lone surrogate escape).
std::optional<std::string> unescaped(std::string_view written);

// A text with its long strings taken out.
struct Lifted {
    // The text, each string taken out left as "".
    std::string rest;
    // The strings taken out, each with its number among the text's strings (keys and values, from 0 in
    // the text's order).
    std::vector<std::pair<std::size_t, std::string>> strings;
};

// The strings of `text` at least `atLeast` bytes long between their quotes, taken out; none when there
// is none. Stops at a string the parser refuses, or at a NUL outside a string (where the parser's input
// ends): the parser never reads past either, so the rest is left as it stands.
std::optional<Lifted> lift(std::string_view text, std::size_t atLeast);

// Hands the parser's events on, with the lifted strings in place of the "" left for them.
template <class Handler> class LiftedStringsHandler {
  public:
    using string_t = Json::string_t;
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using binary_t = Json::binary_t;

    LiftedStringsHandler(Handler& handler, std::vector<std::pair<std::size_t, std::string>>& strings)
        : handler_(handler), strings_(strings) {}

    bool null() { return handler_.null(); }
    bool boolean(bool value) { return handler_.boolean(value); }
    bool number_integer(number_integer_t value) { return handler_.number_integer(value); }
    bool number_unsigned(number_unsigned_t value) { return handler_.number_unsigned(value); }
    bool number_float(number_float_t value, const string_t& text) {
        return handler_.number_float(value, text);
    }
    bool string(string_t& value) { return handler_.string(next(value)); }
    bool binary(binary_t& value) { return handler_.binary(value); }
    bool start_object(std::size_t size) { return handler_.start_object(size); }
    bool key(string_t& key) { return handler_.key(next(key)); }
    bool end_object() { return handler_.end_object(); }
    bool start_array(std::size_t size) { return handler_.start_array(size); }
    bool end_array() { return handler_.end_array(); }
    // The position and token are the rest's, not the text's.
    bool parse_error(std::size_t position, const std::string& token,
                     const nlohmann::detail::exception& error) {
        return handler_.parse_error(position, token, error);
    }

  private:
    string_t& next(string_t& parsed) {
        const std::size_t number = parsed_++;
        if (lifted_ < strings_.size() && strings_[lifted_].first == number)
            return strings_[lifted_++].second;
        return parsed;
    }

    Handler& handler_;
    std::vector<std::pair<std::size_t, std::string>>& strings_;
    std::size_t parsed_ = 0;
    std::size_t lifted_ = 0;
};

// The parser's SAX parse of `text`, its strings of at least `atLeast` bytes read by the scanner.
template <class Handler> bool saxParse(std::string_view text, Handler& handler, std::size_t atLeast) {
    std::optional<Lifted> lifted = lift(text, atLeast);
    if (!lifted)
        return Json::sax_parse(text.begin(), text.end(), &handler);
    LiftedStringsHandler<Handler> forward(handler, lifted->strings);
    const std::string_view rest = lifted->rest;
    return Json::sax_parse(rest.begin(), rest.end(), &forward);
}

} // namespace kestrune::JsonLongStrings
