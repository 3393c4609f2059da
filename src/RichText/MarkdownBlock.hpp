#pragma once

#include "RichText/TableBody.hpp"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kestrune::TWMarkdownText {

struct MDListItem {
    // The item's text without its marker, continuation lines appended.
    std::string text;
    // Nesting level 0 to 6, from the leading white space of the item's line.
    int indent = 0;
    // Absent for a plain item; false for an open task box, true for a ticked one.
    std::optional<bool> checked;
    bool operator==(const MDListItem&) const = default;
};

struct Heading {
    int level = 1;
    std::string text;
    bool operator==(const Heading&) const = default;
};

struct Paragraph {
    std::string text;
    bool operator==(const Paragraph&) const = default;
};

struct List {
    std::vector<MDListItem> items;
    bool ordered = false;
    bool operator==(const List&) const = default;
};

struct Code {
    std::optional<std::string> language;
    std::string code;
    bool operator==(const Code&) const = default;
};

struct Quote {
    std::string text;
    bool operator==(const Quote&) const = default;
};

struct Table {
    std::vector<std::string> headers;
    // Shared by every copy of the block.
    TableBody rows;
    bool operator==(const Table&) const = default;
};

struct Math {
    std::string source;
    bool operator==(const Math&) const = default;
};

struct Image {
    std::string alt;
    std::string url;
    bool operator==(const Image&) const = default;
};

struct Document {
    std::string alt;
    std::string url;
    bool operator==(const Document&) const = default;
};

struct Divider {
    bool operator==(const Divider&) const = default;
};

// One block of a markdown text; the cases in their fixed order.
using MDBlock = std::variant<Heading, Paragraph, List, Code, Quote, Table, Math, Image, Document, Divider>;

} // namespace kestrune::TWMarkdownText
