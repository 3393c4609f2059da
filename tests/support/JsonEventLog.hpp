#pragma once

// The events a SAX parse hands its handler, written down in order, for comparing two ways of parsing
// one text: what each value was, each key and string in full, and where the parse failed (not the
// position or message, which differ between them).
#include "Support/Json.hpp"

#include <cstddef>
#include <string>

namespace kestrune::testkit {

class JsonEventLog {
  public:
    using string_t = Json::string_t;
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using binary_t = Json::binary_t;

    // Refuses to open a container past `depth` open ones, as a reader bounding the depth does.
    explicit JsonEventLog(std::size_t depth = 512) : depth_(depth) {}

    bool null() { return note("null"); }
    bool boolean(bool value) { return note(value ? "true" : "false"); }
    bool number_integer(number_integer_t value) { return note("int " + std::to_string(value)); }
    bool number_unsigned(number_unsigned_t value) { return note("uint " + std::to_string(value)); }
    bool number_float(number_float_t, const string_t& text) { return note("float " + text); }
    bool string(string_t& value) { return note("string " + std::to_string(value.size()) + ":" + value); }
    bool binary(binary_t&) { return note("binary"); }
    bool start_object(std::size_t) { return open("{"); }
    bool key(string_t& key) { return note("key " + std::to_string(key.size()) + ":" + key); }
    bool end_object() { return close("}"); }
    bool start_array(std::size_t) { return open("["); }
    bool end_array() { return close("]"); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        note("error");
        return false;
    }

    const std::string& text() const { return log_; }

  private:
    bool note(const std::string& event) {
        (log_ += event) += '\n';
        return true;
    }
    bool open(const char* event) {
        if (++open_ > depth_)
            return note("too deep") && false;
        return note(event);
    }
    bool close(const char* event) {
        --open_;
        return note(event);
    }

    std::size_t depth_;
    std::size_t open_ = 0;
    std::string log_;
};

} // namespace kestrune::testkit
