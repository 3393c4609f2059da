/*
 * Decides where image links and document addresses become blocks of their own instead of prose.
 * Two functions judge a whole line, while appendParagraph cuts running text into paragraphs,
 * images and documents. Whether a target is a document is settled by resolving it to a URL and
 * asking for its preview kind, so image syntax can also produce a document block.
 */
#include "RichText/MarkdownLinks.hpp"

#include "RichText/CharacterClasses.hpp"
#include "RichText/DocumentKinds.hpp"
#include "RichText/LinkTargets.hpp"
#include "Support/Text.hpp"

namespace kestrune::TWMarkdownText {

std::optional<MarkdownImageLink> imageLine(std::string_view t) {
    if (!t.starts_with("!["))
        return std::nullopt;
    auto links = markdownImageLinks(t);
    if (links.size() != 1)
        return std::nullopt;
    const MarkdownImageLink& link = links.front();
    std::string head = "![" + link.alt + "](" + link.target;
    // The length test serves lines whose spelling differs from alt and target joined plainly. With
    // alt "cat" and target "a.png" the line must stay under 3 + 5 + 16 = 24 characters.
    if (t.starts_with(head) || graphemeCount(t) < graphemeCount(link.alt) + graphemeCount(link.target) + 16)
        return link;
    return std::nullopt;
}

bool isDocumentLink(std::string_view target) {
    auto url = linkTargetURL(target);
    return url && isDocumentCardKind(documentPreviewKind(*url));
}

std::optional<Document> documentLine(std::string_view t) {
    bool pathLike = t.starts_with("/") || t.starts_with("~") || t.starts_with("file://");
    if (!pathLike && !t.starts_with("http://") && !t.starts_with("https://"))
        return std::nullopt;
    // A local path may contain spaces, but a web address followed by a space is taken as part of a
    // sentence.
    if (!pathLike && t.find(' ') != std::string_view::npos)
        return std::nullopt;
    auto url = linkTargetURL(t);
    if (!url)
        return std::nullopt;
    DocumentPreviewKind kind = documentPreviewKind(*url);
    if (kind == DocumentPreviewKind::image || kind == DocumentPreviewKind::none)
        return std::nullopt;
    // The title comes from the resolved URL, while the target stays as it was written.
    return Document{url->lastPathComponent(), std::string(t)};
}

namespace {

MDBlock linkBlock(const MarkdownImageLink& link) {
    if (isDocumentLink(link.target))
        return Document{link.alt, link.target};
    return Image{link.alt, link.target};
}

void appendTextPart(std::string_view text, std::vector<MDBlock>& blocks) {
    // Line breaks are trimmed too, so the gap between two images adds no empty paragraph.
    std::string_view part = rich::trimWhitespace(text);
    if (!part.empty())
        blocks.emplace_back(Paragraph{std::string(part)});
}

} // namespace

void appendParagraph(std::string_view text, std::vector<MDBlock>& blocks) {
    auto links = markdownImageLinks(text);
    if (links.empty()) {
        if (!rich::isBlank(text))
            blocks.emplace_back(Paragraph{std::string(text)});
        return;
    }
    // The search moves on past each link, so two identical links are found one after the other. In
    // "See ![a](b.png) now" the link starts at 4 and ends at 15, giving "See", the image and
    // "now".
    std::string_view rest = text;
    for (const MarkdownImageLink& link : links) {
        std::string literal = "![" + link.alt + "](" + link.target;
        std::size_t at = rest.find(literal);
        // A link not found in this spelling is skipped, and its source stays in the text around
        // it.
        if (at == std::string_view::npos)
            continue;
        // The literal leaves out the closing parenthesis, so whatever stands between the target
        // and it is dropped with the link.
        std::size_t close = rest.find(')', at + literal.size());
        std::size_t end = close == std::string_view::npos ? at + literal.size() : close + 1;
        appendTextPart(rest.substr(0, at), blocks);
        blocks.push_back(linkBlock(link));
        rest = rest.substr(end);
    }
    appendTextPart(rest, blocks);
}

} // namespace kestrune::TWMarkdownText
