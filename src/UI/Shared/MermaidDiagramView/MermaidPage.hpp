#pragma once

#include "UI/Shared/MediaPreview/WebRendererGeometry.hpp"

#include <QString>

namespace kestrune {

// The longest diagram accepted, in characters after trimming.
inline constexpr qsizetype mermaidMaxCharacters = 79'999;

// The one page every diagram is drawn on. It defines `kestruneRender(source, dark, id)`, which draws
// a diagram at the library's natural width 24 px from every edge, on the theme's background, and
// announces the end through the title: "MERMAID_READY", or "MERMAID_ERROR" over a picture of the
// error. The library itself is injected into the page before its own script runs.
QString mermaidShellPage();

// The render call for a trimmed source; the source goes in as a JSON string with "<" escaped.
QString mermaidRenderCall(const QString& trimmedSource, bool dark);

// Whether a trimmed source is drawn at all: not empty, and at most 79,999 characters.
bool mermaidSourceAccepted(const QString& trimmedSource);

// "d" or "l", the character count and the hash of the untrimmed source.
QString mermaidCacheKey(const QString& source, bool dark);

// Drawings up to 1600 × 2000 px, zoomed out beyond.
SnapshotLimits mermaidLimits();

// The library installed beside the program (share/kestrune/mermaid/mermaid.min.js under its
// prefix, the data folders, else the build tree's copy); empty when there is none.
QString mermaidLibraryFile();

} // namespace kestrune
