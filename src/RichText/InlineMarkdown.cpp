#include "RichText/InlineMarkdown.hpp"

#include "RichText/BareURLs.hpp"
#include "RichText/CharacterClasses.hpp"
#include "RichText/InlineSyntax.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>

namespace kestrune {

namespace {

using rich::CodePoint;

enum class NodeKind : std::uint8_t { text, literal, delimiter, openBracket, closeBracket, atom };

// One piece of the source, in order. Text and literals print as they are, delimiter runs print what
// emphasis did not use, brackets print only when they did not become a link, atoms print their content.
struct Node {
    // Source range for text; index into the literal or atom list otherwise.
    std::size_t begin = 0;
    std::size_t end = 0;
    // Output offsets before and after the node's own text: spans it closes end at the first, spans it
    // opens start at the second.
    std::size_t closeAt = 0;
    std::size_t openAt = 0;
    std::uint32_t count = 0;
    NodeKind kind = NodeKind::text;
    char delimiter = 0;
    bool image = false;
    bool matched = false;
};

// A delimiter run that may still open or close emphasis; entries are kept in source order and linked
// so runs between a matched pair can be dropped in one step.
struct Delimiter {
    std::size_t node = 0;
    std::uint32_t original = 0;
    int previous = -1;
    int next = -1;
    char character = 0;
    bool canOpen = false;
    bool canClose = false;
};

struct Bracket {
    std::size_t node;
    bool image;
    // The last delimiter entry before the bracket; emphasis inside a link uses only those after it.
    int delimiterBottom;
};

struct SpanRecord {
    SpanStyle style;
    std::size_t openNode;
    std::size_t closeNode;
    std::string target;
};

struct AtomOut {
    SpanStyle style;
    // A view of the source or of an atom given by the caller.
    std::string_view content;
    std::string target;
};

// Start positions of backtick runs by length, each list read forwards once.
class BacktickRuns {
  public:
    explicit BacktickRuns(std::string_view text) {
        for (std::size_t i = text.find('`'); i != std::string_view::npos;) {
            std::size_t j = i;
            while (j < text.size() && text[j] == '`')
                ++j;
            runs_[j - i].starts.push_back(i);
            i = text.find('`', j);
        }
    }

    // The first run of exactly `length` backticks starting at or after `from`.
    std::size_t next(std::size_t length, std::size_t from) {
        auto found = runs_.find(length);
        if (found == runs_.end())
            return std::string_view::npos;
        Runs& runs = found->second;
        while (runs.cursor < runs.starts.size() && runs.starts[runs.cursor] < from)
            ++runs.cursor;
        return runs.cursor < runs.starts.size() ? runs.starts[runs.cursor] : std::string_view::npos;
    }

  private:
    struct Runs {
        std::vector<std::size_t> starts;
        std::size_t cursor = 0;
    };
    std::unordered_map<std::size_t, Runs> runs_;
};

constexpr std::array<bool, 256> specialBytes = [] {
    std::array<bool, 256> table{};
    for (unsigned char c : std::string_view("\\`*_~[]!<&"))
        table[c] = true;
    return table;
}();

// The first byte before `stop` at or after `from` that may start syntax, else `stop`. Prose runs a few
// dozen bytes between them: eight are looked up at a time, with one branch.
std::size_t nextSpecialByte(std::string_view text, std::size_t from, std::size_t stop) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t i = from;
    for (; i + 8 <= stop; i += 8) {
        if (specialBytes[bytes[i]] | specialBytes[bytes[i + 1]] | specialBytes[bytes[i + 2]] |
            specialBytes[bytes[i + 3]] | specialBytes[bytes[i + 4]] | specialBytes[bytes[i + 5]] |
            specialBytes[bytes[i + 6]] | specialBytes[bytes[i + 7]])
            break;
    }
    while (i < stop && !specialBytes[bytes[i]])
        ++i;
    return i;
}

int delimiterIndex(char c) {
    return c == '*' ? 0 : c == '_' ? 1 : 2;
}

// The working lists of one pass. A long answer is thousands of short texts, so each thread keeps one
// set and every pass reuses its capacity instead of allocating its own.
struct ParserLists {
    std::vector<Node> nodes;
    std::vector<std::string> literals;
    std::vector<AtomOut> atoms;
    std::vector<Delimiter> delimiters;
    std::vector<Bracket> brackets;
    std::vector<SpanRecord> spans;
    bool inUse = false;

    void clear() {
        nodes.clear();
        literals.clear();
        atoms.clear();
        delimiters.clear();
        brackets.clear();
        spans.clear();
    }
};

// The thread's lists while no other pass on the thread holds them, else lists of its own. Lists grown
// by an unusually long text are let go rather than kept for the thread's life.
class ListsLease {
  public:
    ListsLease() {
        if (!shared_.inUse) {
            lists_ = &shared_;
            shared_.inUse = true;
        } else {
            own_ = std::make_unique<ParserLists>();
            lists_ = own_.get();
        }
    }
    ~ListsLease() {
        if (lists_ != &shared_)
            return;
        constexpr std::size_t keptNodes = 4096;
        if (shared_.nodes.capacity() > keptNodes)
            shared_ = ParserLists{};
        else
            shared_.clear();
        shared_.inUse = false;
    }
    ListsLease(const ListsLease&) = delete;
    ListsLease& operator=(const ListsLease&) = delete;

    ParserLists& lists() { return *lists_; }

  private:
    static thread_local ParserLists shared_;
    ParserLists* lists_ = nullptr;
    std::unique_ptr<ParserLists> own_;
};

thread_local ParserLists ListsLease::shared_;

// The atoms of a list, in its order.
class ListedAtoms final : public InlineAtomSource {
  public:
    explicit ListedAtoms(std::span<const InlineAtom> atoms) : atoms_(atoms) {}
    std::optional<InlineAtom> next() override {
        if (index_ >= atoms_.size())
            return std::nullopt;
        return atoms_[index_++];
    }

  private:
    std::span<const InlineAtom> atoms_;
    std::size_t index_ = 0;
};

class InlineParser {
  public:
    InlineParser(std::string_view source, const InlineOptions& options)
        : src_(source), options_(options),
          urls_(options.linkBareURLs ? bareURLRanges(source) : std::vector<BareURLRange>{}),
          listedAtoms_(options.atoms), atomSource_(options.atomSource ? options.atomSource : &listedAtoms_),
          pendingAtom_(atomSource_->next()) {
        std::string_view text = source;
        underscoresLiteralInWords_ =
            text.find('*') == std::string_view::npos && text.find("__") == std::string_view::npos;
    }

    AttributedText run() {
        nodes_.reserve(16 + options_.atoms.size() * 2);
        scan();
        processEmphasis(-1);
        return emit();
    }

  private:
    void scan();
    // Nodes and delimiter entries are written in place: a copy of one built apart would read back
    // bytes just written one at a time, which stalls.
    Node& addNode(NodeKind kind);
    void flushText(std::size_t upTo);
    void pushLiteral(std::string text);
    void pushAtom(SpanStyle style, std::string_view content, std::string target = {});
    // Both take nothing at or past `limit`, where an atom begins.
    void scanDelimiterRun(std::size_t& i, std::size_t limit);
    void scanCodeSpan(std::size_t& i, std::size_t limit);
    void closeBracket(std::size_t& i, std::size_t limit);
    void processEmphasis(int bottom);
    void unlink(int entry);
    AttributedText emit();

    std::string_view src_;
    const InlineOptions& options_;
    std::vector<BareURLRange> urls_;
    ListedAtoms listedAtoms_;
    InlineAtomSource* atomSource_;
    // The next atom not yet taken.
    std::optional<InlineAtom> pendingAtom_;
    bool underscoresLiteralInWords_ = false;

    ListsLease lease_;
    std::vector<Node>& nodes_ = lease_.lists().nodes;
    std::vector<std::string>& literals_ = lease_.lists().literals;
    std::vector<AtomOut>& atoms_ = lease_.lists().atoms;
    std::vector<Delimiter>& delimiters_ = lease_.lists().delimiters;
    int lastDelimiter_ = -1;
    std::vector<Bracket>& brackets_ = lease_.lists().brackets;
    // Links may not contain links: "[" openers below this stack height no longer make links.
    std::size_t linkOpenersBelow_ = 0;
    std::vector<SpanRecord>& spans_ = lease_.lists().spans;
    std::optional<BacktickRuns> backticks_;
    std::size_t textStart_ = 0;
};

Node& InlineParser::addNode(NodeKind kind) {
    Node& node = nodes_.emplace_back();
    node.kind = kind;
    return node;
}

void InlineParser::flushText(std::size_t upTo) {
    if (upTo <= textStart_)
        return;
    Node& node = addNode(NodeKind::text);
    node.begin = textStart_;
    node.end = upTo;
}

void InlineParser::pushLiteral(std::string text) {
    addNode(NodeKind::literal).begin = literals_.size();
    literals_.push_back(std::move(text));
}

void InlineParser::pushAtom(SpanStyle style, std::string_view content, std::string target) {
    addNode(NodeKind::atom).begin = atoms_.size();
    atoms_.push_back(AtomOut{style, content, std::move(target)});
}

void InlineParser::scan() {
    const std::size_t n = src_.size();
    std::size_t urlIndex = 0;
    std::size_t i = 0;
    while (i < n) {
        while (urlIndex < urls_.size() && urls_[urlIndex].begin < i)
            ++urlIndex;
        // Runs stop at the next atom, so only an atom that overlaps the one before begins behind us.
        while (pendingAtom_ && pendingAtom_->begin < i)
            pendingAtom_ = atomSource_->next();
        std::size_t nextAtom = pendingAtom_ ? std::min(pendingAtom_->begin, n) : n;
        std::size_t nextUrl = urlIndex < urls_.size() ? urls_[urlIndex].begin : n;
        if (i == nextAtom) {
            const InlineAtom atom = *pendingAtom_;
            pendingAtom_ = atomSource_->next();
            flushText(i);
            pushAtom(atom.style, atom.content);
            i = textStart_ = std::max(atom.end, atom.begin);
            continue;
        }
        if (i == nextUrl) {
            const BareURLRange& url = urls_[urlIndex++];
            if (url.end <= nextAtom) {
                flushText(i);
                std::string_view address = src_.substr(url.begin, url.end - url.begin);
                pushAtom(SpanStyle::link, address, std::string(address));
                i = textStart_ = url.end;
                continue;
            }
        }
        std::size_t stop = std::min(nextAtom, nextUrl > i ? nextUrl : n);
        i = nextSpecialByte(src_, i, stop);
        if (i >= stop)
            continue;
        switch (src_[i]) {
        case '\\':
            if (i + 1 < n && rich::isAsciiPunctuation(src_[i + 1]) && i + 1 < nextAtom) {
                flushText(i);
                textStart_ = i + 1;
                flushText(i + 2);
                i = textStart_ = i + 2;
            } else if (i + 1 < n && src_[i + 1] == '\n') {
                flushText(i);
                textStart_ = i + 1;
                i += 2;
            } else {
                ++i;
            }
            break;
        case '`':
            if (options_.codeSpans)
                scanCodeSpan(i, nextAtom);
            else
                ++i;
            break;
        case '*':
        case '_':
        case '~':
            scanDelimiterRun(i, nextAtom);
            break;
        case '[':
            flushText(i);
            addNode(NodeKind::openBracket);
            brackets_.push_back(Bracket{nodes_.size() - 1, false, lastDelimiter_});
            i = textStart_ = i + 1;
            break;
        case '!':
            if (i + 1 < nextAtom && src_[i + 1] == '[') {
                flushText(i);
                addNode(NodeKind::openBracket).image = true;
                brackets_.push_back(Bracket{nodes_.size() - 1, true, lastDelimiter_});
                i = textStart_ = i + 2;
            } else {
                ++i;
            }
            break;
        case ']':
            closeBracket(i, nextAtom);
            break;
        case '<':
            if (auto link = rich::readAutolink(src_.substr(0, nextAtom), i)) {
                flushText(i);
                pushAtom(SpanStyle::link, src_.substr(i + 1, link->end - i - 2),
                         std::move(link->destination));
                i = textStart_ = link->end;
            } else {
                ++i;
            }
            break;
        case '&':
            if (auto entity = rich::readEntity(src_.substr(0, nextAtom), i)) {
                flushText(i);
                pushLiteral(std::move(entity->decoded));
                i = textStart_ = entity->end;
            } else {
                ++i;
            }
            break;
        default:
            ++i;
            break;
        }
    }
    flushText(n);
}

void InlineParser::scanCodeSpan(std::size_t& i, std::size_t limit) {
    std::size_t length = 0;
    while (i + length < limit && src_[i + length] == '`')
        ++length;
    if (!backticks_)
        backticks_.emplace(src_);
    std::size_t closer = backticks_->next(length, i + length);
    if (closer == std::string_view::npos || closer + length > limit) {
        i += length;
        return;
    }
    flushText(i);
    std::string_view content = src_.substr(i + length, closer - i - length);
    if (content.size() >= 2 && content.front() == ' ' && content.back() == ' ' &&
        content.find_first_not_of(' ') != std::string_view::npos)
        content = content.substr(1, content.size() - 2);
    pushAtom(SpanStyle::code, content);
    i = textStart_ = closer + length;
}

void InlineParser::scanDelimiterRun(std::size_t& i, std::size_t limit) {
    const char c = src_[i];
    std::size_t length = 0;
    while (i + length < limit && src_[i + length] == c)
        ++length;
    std::size_t end = i + length;
    char32_t before = i == 0 ? U' ' : rich::codePointBefore(src_, i).value;
    char32_t after = end == src_.size() ? U' ' : rich::codePointAt(src_, end).value;
    bool spaceBefore = rich::isWhitespace(before);
    bool spaceAfter = rich::isWhitespace(after);
    bool punctuationBefore = rich::isPunctuationOrSymbol(before);
    bool punctuationAfter = rich::isPunctuationOrSymbol(after);
    bool leftFlanking = !spaceAfter && (!punctuationAfter || spaceBefore || punctuationBefore);
    bool rightFlanking = !spaceBefore && (!punctuationBefore || spaceAfter || punctuationAfter);
    bool canOpen = leftFlanking;
    bool canClose = rightFlanking;
    if (c == '_') {
        canOpen = leftFlanking && (!rightFlanking || punctuationBefore);
        canClose = rightFlanking && (!leftFlanking || punctuationAfter);
        // Identifiers such as snake_case_names keep their underscores.
        if (underscoresLiteralInWords_ && rich::isWordCharacter(before) && rich::isWordCharacter(after))
            canOpen = canClose = false;
    }
    if (c == '~' && length != 2)
        canOpen = canClose = false;
    if (!canOpen && !canClose) {
        i = end;
        return;
    }
    flushText(i);
    Node& node = addNode(NodeKind::delimiter);
    node.delimiter = c;
    node.count = static_cast<std::uint32_t>(length);
    Delimiter& entry = delimiters_.emplace_back();
    entry.node = nodes_.size() - 1;
    entry.character = c;
    entry.original = static_cast<std::uint32_t>(length);
    entry.canOpen = canOpen;
    entry.canClose = canClose;
    entry.previous = lastDelimiter_;
    int index = static_cast<int>(delimiters_.size()) - 1;
    if (lastDelimiter_ >= 0)
        delimiters_[lastDelimiter_].next = index;
    lastDelimiter_ = index;
    i = textStart_ = end;
}

void InlineParser::closeBracket(std::size_t& i, std::size_t limit) {
    if (brackets_.empty()) {
        ++i;
        return;
    }
    Bracket opener = brackets_.back();
    bool active = opener.image || brackets_.size() > linkOpenersBelow_;
    auto tail = active ? rich::readLinkTail(src_, i + 1, limit) : std::nullopt;
    brackets_.pop_back();
    linkOpenersBelow_ = std::min(linkOpenersBelow_, brackets_.size());
    if (!tail) {
        ++i;
        return;
    }
    flushText(i);
    addNode(NodeKind::closeBracket).matched = true;
    processEmphasis(opener.delimiterBottom);
    nodes_[opener.node].matched = true;
    spans_.push_back(SpanRecord{opener.image ? SpanStyle::image : SpanStyle::link, opener.node,
                                nodes_.size() - 1, std::move(tail->destination)});
    if (!opener.image)
        linkOpenersBelow_ = brackets_.size();
    i = textStart_ = tail->end;
}

void InlineParser::unlink(int entry) {
    Delimiter& d = delimiters_[entry];
    if (d.previous >= 0)
        delimiters_[d.previous].next = d.next;
    if (d.next >= 0)
        delimiters_[d.next].previous = d.previous;
    if (lastDelimiter_ == entry)
        lastDelimiter_ = d.previous;
}

void InlineParser::processEmphasis(int bottom) {
    // The lowest place an opener was looked for without success, per delimiter character, whether the
    // closer can also open, and the closer's length modulo 3.
    int openersBottom[3][2][3];
    for (auto& byCharacter : openersBottom)
        for (auto& byOpen : byCharacter)
            for (int& value : byOpen)
                value = bottom;
    int closer = lastDelimiter_;
    while (closer >= 0 && delimiters_[closer].previous > bottom)
        closer = delimiters_[closer].previous;
    if (closer <= bottom)
        return;
    while (closer >= 0) {
        Delimiter& close = delimiters_[closer];
        if (!close.canClose) {
            closer = close.next;
            continue;
        }
        int& searchedTo = openersBottom[delimiterIndex(close.character)][close.canOpen][close.original % 3];
        int opener = close.previous;
        bool found = false;
        while (opener > bottom && opener > searchedTo) {
            const Delimiter& open = delimiters_[opener];
            if (open.character == close.character && open.canOpen) {
                bool oddMatch = (close.canOpen || open.canClose) && close.original % 3 != 0 &&
                                (open.original + close.original) % 3 == 0;
                bool tildesMatch =
                    close.character != '~' || nodes_[open.node].count == nodes_[close.node].count;
                if (!oddMatch && tildesMatch) {
                    found = true;
                    break;
                }
            }
            opener = open.previous;
        }
        if (!found) {
            searchedTo = close.previous;
            int next = close.next;
            if (!close.canOpen)
                unlink(closer);
            closer = next;
            continue;
        }
        Node& openNode = nodes_[delimiters_[opener].node];
        Node& closeNode = nodes_[close.node];
        std::uint32_t used = openNode.count >= 2 && closeNode.count >= 2 ? 2 : 1;
        openNode.count -= used;
        closeNode.count -= used;
        SpanStyle style = close.character == '~' ? SpanStyle::strikethrough
                          : used == 2            ? SpanStyle::strong
                                                 : SpanStyle::emphasis;
        spans_.push_back(SpanRecord{style, delimiters_[opener].node, close.node, {}});
        for (int between = delimiters_[opener].next; between != closer && between >= 0;) {
            int next = delimiters_[between].next;
            unlink(between);
            between = next;
        }
        if (openNode.count == 0)
            unlink(opener);
        if (closeNode.count == 0) {
            int next = close.next;
            unlink(closer);
            closer = next;
        }
    }
    while (lastDelimiter_ > bottom)
        unlink(lastDelimiter_);
}

// Spans sorted by start, longer first, keeping the given order of equal ranges. Lines hold few spans,
// so a short list is sorted in place.
void sortSpans(std::vector<TextSpan>& spans) {
    auto before = [](const TextSpan& a, const TextSpan& b) {
        return a.begin != b.begin ? a.begin < b.begin : a.end > b.end;
    };
    if (spans.size() > 32) {
        std::stable_sort(spans.begin(), spans.end(), before);
        return;
    }
    for (std::size_t i = 1; i < spans.size(); ++i) {
        TextSpan span = std::move(spans[i]);
        std::size_t j = i;
        while (j > 0 && before(span, spans[j - 1])) {
            spans[j] = std::move(spans[j - 1]);
            --j;
        }
        spans[j] = std::move(span);
    }
}

AttributedText InlineParser::emit() {
    AttributedText out;
    out.text.reserve(src_.size());
    for (Node& node : nodes_) {
        node.closeAt = out.text.size();
        switch (node.kind) {
        case NodeKind::text:
            out.text.append(src_.substr(node.begin, node.end - node.begin));
            break;
        case NodeKind::literal:
            out.text += literals_[node.begin];
            break;
        case NodeKind::delimiter:
            out.text.append(node.count, node.delimiter);
            break;
        case NodeKind::openBracket:
            if (!node.matched)
                out.text += node.image ? "![" : "[";
            break;
        case NodeKind::closeBracket:
            break;
        case NodeKind::atom:
            out.text.append(atoms_[node.begin].content);
            break;
        }
        node.openAt = out.text.size();
    }
    // Of equal ranges the span made later encloses the other (a match made around an earlier one);
    // atoms sit innermost.
    out.spans.reserve(spans_.size() + atoms_.size());
    for (auto span = spans_.rbegin(); span != spans_.rend(); ++span)
        out.spans.push_back(TextSpan{nodes_[span->openNode].openAt, nodes_[span->closeNode].closeAt,
                                     span->style, std::move(span->target)});
    for (const Node& node : nodes_) {
        if (node.kind == NodeKind::atom)
            out.spans.push_back(TextSpan{node.closeAt, node.openAt, atoms_[node.begin].style,
                                         std::move(atoms_[node.begin].target)});
    }
    sortSpans(out.spans);
    return out;
}

} // namespace

AttributedText parseInlineMarkdown(std::string_view source, const InlineOptions& options) {
    return InlineParser(source, options).run();
}

AttributedText markdownAttributedString(std::string_view source) {
    return parseInlineMarkdown(source, InlineOptions{});
}

} // namespace kestrune
