/*
 * Writes rich-text values as short text, so that a failed comparison shows what differs instead of
 * raw bytes. Each PrintTo overload handles one type and calls the others for the parts it holds;
 * strings go through one quoting helper. The overloads sit in the namespaces of the types they
 * print, and describe joins the block printers into one listing.
 */
#include "Printing.hpp"

#include <sstream>

namespace kestrune::testkit {

// Escapes line breaks and double quotes so that a value stays on one line with visible ends. Other
// bytes, UTF-8 included, go out unchanged.
void quoted(const std::string& text, std::ostream* os) {
    *os << '"';
    for (char c : text) {
        if (c == '\n')
            *os << "\\n";
        else if (c == '"')
            *os << "\\\"";
        else
            *os << c;
    }
    *os << '"';
}

} // namespace kestrune::testkit

namespace kestrune::TWMarkdownText {

using testkit::quoted;

void PrintTo(const MDListItem& item, std::ostream* os) {
    *os << "item(";
    quoted(item.text, os);
    *os << ", indent " << item.indent;
    // Three states are told apart: checked, open, and an item without a checkbox, which prints
    // neither word.
    if (item.checked)
        *os << (*item.checked ? ", checked" : ", open");
    *os << ")";
}

void PrintTo(const Heading& block, std::ostream* os) {
    *os << "heading" << block.level << "(";
    quoted(block.text, os);
    *os << ")";
}

void PrintTo(const Paragraph& block, std::ostream* os) {
    *os << "paragraph(";
    quoted(block.text, os);
    *os << ")";
}

void PrintTo(const List& block, std::ostream* os) {
    *os << (block.ordered ? "ordered[" : "list[");
    for (const auto& item : block.items) {
        PrintTo(item, os);
        *os << ' ';
    }
    *os << "]";
}

// A fence without a language shows "-" in its place.
void PrintTo(const Code& block, std::ostream* os) {
    *os << "code(" << (block.language ? *block.language : "-") << ", ";
    quoted(block.code, os);
    *os << ")";
}

void PrintTo(const Quote& block, std::ostream* os) {
    *os << "quote(";
    quoted(block.text, os);
    *os << ")";
}

// Prints the counts and not the cells: two headers and no rows give "table(2 headers, 0 rows)".
// Tables of equal shape with different cells therefore print alike in a failure.
void PrintTo(const Table& block, std::ostream* os) {
    *os << "table(" << block.headers.size() << " headers, " << block.rows.size() << " rows)";
}

void PrintTo(const Math& block, std::ostream* os) {
    *os << "math(";
    quoted(block.source, os);
    *os << ")";
}

void PrintTo(const Image& block, std::ostream* os) {
    *os << "image(";
    quoted(block.alt, os);
    *os << ", ";
    quoted(block.url, os);
    *os << ")";
}

void PrintTo(const Document& block, std::ostream* os) {
    *os << "document(";
    quoted(block.alt, os);
    *os << ", ";
    quoted(block.url, os);
    *os << ")";
}

void PrintTo(const Divider&, std::ostream* os) {
    *os << "divider";
}

} // namespace kestrune::TWMarkdownText

namespace kestrune {

using testkit::quoted;

void PrintTo(const TWInlineRun& run, std::ostream* os) {
    // Indexed by the numeric value of the run's kind, so the order must match the enum. A new kind
    // needs an entry here, or the lookup reads past the end.
    const char* kinds[] = {"text", "code", "math"};
    *os << kinds[static_cast<int>(run.kind)] << "(";
    quoted(run.content, os);
    *os << ")";
}

void PrintTo(const TextSpan& span, std::ostream* os) {
    // Follows the order of the span style enum, under the same condition as the kinds above.
    const char* styles[] = {"emphasis", "strong", "strikethrough", "code", "link", "image", "math"};
    *os << styles[static_cast<int>(span.style)] << "[" << span.begin << "," << span.end << ")";
    if (!span.target.empty())
        *os << "->" << span.target;
}

void PrintTo(const AttributedText& text, std::ostream* os) {
    quoted(text.text, os);
    for (const auto& span : text.spans) {
        *os << ' ';
        PrintTo(span, os);
    }
}

void PrintTo(const RichInlinePiece& piece, std::ostream* os) {
    // Borrows the run printer for the kind's name, with empty content because a piece holds only
    // offsets; the output looks like code("")[5,10).
    PrintTo(TWInlineRun{piece.kind, ""}, os);
    *os << "[" << piece.begin << "," << piece.end << ")";
}

// Calls itself for inner tokens, so its depth follows the nesting of the token.
void PrintTo(const TWMathToken& token, std::ostream* os) {
    const char* kinds[] = {"text", "number", "ident", "op", "frac", "group", "space"};
    *os << kinds[static_cast<int>(token.kind)];
    if (!token.value.empty()) {
        *os << "(";
        quoted(token.value, os);
        *os << ")";
    }
    for (const auto* list : {&token.first, &token.second}) {
        // A fraction prints both lists even when empty, so a missing denominator is visible:
        // frac[number("1") ][]. Other kinds print the first list only if it has tokens, and never
        // the second.
        if (token.kind == TWMathToken::Kind::frac || (list == &token.first && !list->empty())) {
            *os << "[";
            for (const auto& inner : *list) {
                PrintTo(inner, os);
                *os << ' ';
            }
            *os << "]";
        }
    }
}

} // namespace kestrune

namespace kestrune::testkit {

std::string describe(const std::vector<TWMarkdownText::MDBlock>& blocks) {
    std::ostringstream out;
    for (const auto& block : blocks) {
        // The generic lambda picks the overload for whichever block type is held, so each type in
        // the variant needs its own PrintTo.
        std::visit([&](const auto& b) { PrintTo(b, &out); }, block);
        out << '\n';
    }
    return out.str();
}

} // namespace kestrune::testkit
