#pragma once

#include "RichText/URL.hpp"

namespace kestrune {

// How a file or web address is previewed; codes 0 to 4 are the positions.
enum class DocumentPreviewKind { pdf = 0, svg = 1, image = 2, quickLook = 3, none = 4 };

// Decided by the path extension alone, so file and web addresses are classified alike and nothing is
// read from disk or network.
DocumentPreviewKind documentPreviewKind(const URL& url);

// pdf, svg or quickLook: shown as a document card rather than a picture.
bool isDocumentCardKind(DocumentPreviewKind kind);

} // namespace kestrune
