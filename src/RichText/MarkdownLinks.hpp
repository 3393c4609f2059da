#pragma once

#include "RichText/ImageSources.hpp"
#include "RichText/MarkdownBlock.hpp"

#include <optional>
#include <string_view>
#include <vector>

// Image and document links at block level.
namespace kestrune::TWMarkdownText {

// A trimmed line that is an image: it starts with "![", holds exactly one image link, and either
// starts with that link or is shorter than its alt text and target plus 16 characters.
std::optional<MarkdownImageLink> imageLine(std::string_view trimmedLine);
// A link target that resolves to a PDF, SVG or other previewable document (not a picture).
bool isDocumentLink(std::string_view target);
// A trimmed line that is nothing but a path or address of a document: (file name, the line).
std::optional<Document> documentLine(std::string_view trimmedLine);
// Appends a paragraph's text, split around its image links: text and images alternate in source order.
void appendParagraph(std::string_view text, std::vector<MDBlock>& blocks);

} // namespace kestrune::TWMarkdownText
