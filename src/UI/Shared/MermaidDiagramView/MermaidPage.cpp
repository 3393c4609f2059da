/*
 * Supplies what drawing a Mermaid diagram takes: an HTML page that can draw again and again, the
 * script call that asks it for a drawing, the check of a source, its cache key, the size limits
 * and the library's path. The call and the page must agree: mermaidRenderCall passes
 * kestruneRender its arguments in order, and the page answers through its title once the drawing's
 * unzoomed size is recorded on the content element. The page does not contain the library but
 * polls for its global, so the library may arrive after the page's own script.
 */
#include "UI/Shared/MermaidDiagramView/MermaidPage.hpp"

#include "Support/Text.hpp"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>

namespace kestrune {

namespace {

// Can be less than text.size(): one character may take several UTF-16 units.
qsizetype characterCount(const QString& text) {
    return qsizetype(graphemeCount(text.toStdString()));
}

} // namespace

// Each call of kestruneRender raises a counter, and a drawing that completes after a newer call
// began is dropped. The busy title comes first so that the same end title twice running is still a
// change, which is what a waiting job is told of. With limits of 1600 by 2000, a 3200 by 1000
// drawing is recorded at that size and zoomed by min(1, 0.5, 2) = 0.5. The wait for the library
// ends after 81 ticks of 50 ms, about 4 seconds.
QString mermaidShellPage() {
    // The text is a pattern for arg: a percent sign followed by a digit anywhere in it, styles and
    // script included, would be read as a place marker.
    return QStringLiteral(R"(<!DOCTYPE html><html><head><meta charset="utf-8">
<style>
  html,body{margin:0;padding:0;overflow:hidden;font-family:'DejaVu Sans',sans-serif}
  #wrap{display:inline-block;padding:24px}
  #content{display:inline-block;vertical-align:top;min-width:1px}
  #content>svg{display:block}
  .error{color:#ff6b6b;font:13px/1.4 'DejaVu Sans Mono',monospace;white-space:pre-wrap;max-width:720px}
</style></head><body><div id="wrap"><div id="content"></div></div>%1
<script>
let renders = 0;
function whenLoaded(then) {
  if (typeof mermaid !== 'undefined') { then(); return; }
  let ticks = 0;
  const timer = setInterval(() => {
    ticks += 1;
    if (typeof mermaid !== 'undefined' || ticks > 80) { clearInterval(timer); then(); }
  }, 50);
}
// Records the drawing's size at zoom 1 on the element, where the application's world reads it, and
// zooms a drawing larger than the clamp out before the end is announced, so the announced frame is
// the one grabbed.
function fit(content, maxWidth, maxHeight) {
  const r = content.getBoundingClientRect();
  const w = Math.max(1, Math.ceil(r.width)), h = Math.max(1, Math.ceil(r.height));
  content.dataset.w = w;
  content.dataset.h = h;
  const zoom = Math.min(1, maxWidth / w, maxHeight / h);
  if (zoom < 1) content.style.zoom = String(zoom);
}
window.kestruneRender = function (source, dark, id, maxWidth, maxHeight) {
  const render = ++renders;
  document.title = 'MERMAID_BUSY ' + render;
  window.lastSource = source;
  const root = document.documentElement;
  root.style.background = dark ? '#1c1c1e' : '#ffffff';
  root.style.color = dark ? '#f5f5f7' : '#1d1d1f';
  const content = document.getElementById('content');
  content.style.zoom = '';
  delete content.dataset.w;
  delete content.dataset.h;
  content.replaceChildren();
  // Two frames on, the drawing is in a frame already made.
  const announce = (title) => requestAnimationFrame(() => requestAnimationFrame(() => {
    if (render === renders) document.title = title;
  }));
  const fail = (message) => {
    const stray = document.getElementById('d' + id);
    if (stray) stray.remove();
    const error = document.createElement('div');
    error.className = 'error';
    error.textContent = 'Mermaid error:\n' + String(message);
    content.replaceChildren(error);
    fit(content, maxWidth, maxHeight);
    announce('MERMAID_ERROR');
  };
  whenLoaded(async () => {
    if (typeof mermaid === 'undefined') { fail('timeout waiting for mermaid.js'); return; }
    try {
      mermaid.initialize({startOnLoad: false, theme: dark ? 'dark' : 'default', securityLevel: 'strict',
                          suppressErrorRendering: true, fontFamily: "'DejaVu Sans', sans-serif"});
      const drawn = await mermaid.render(id, source);
      if (render !== renders) return;
      content.innerHTML = drawn.svg;
      const svg = content.querySelector('svg');
      // The library sizes its drawing to the page (width 100%, its own width as the maximum): draw
      // it at that width instead, so a wide diagram is zoomed out whole rather than squeezed.
      if (svg && svg.style.maxWidth && svg.style.maxWidth !== 'none') {
        svg.style.width = svg.style.maxWidth;
        svg.style.maxWidth = 'none';
        svg.removeAttribute('height');
      }
      fit(content, maxWidth, maxHeight);
      announce('MERMAID_READY');
    } catch (error) {
      fail(error && error.message ? error.message : error);
    }
  });
};
</script></body></html>)")
        .arg(snapshotTick());
}

QString mermaidRenderCall(const QString& trimmedSource, bool dark) {
    // A JSON document needs an array or object at its top, so the text is wrapped in an array and
    // the brackets are cut off below: ["a"] becomes "a", a quoted script string with its quotes,
    // backslashes and line breaks escaped.
    QString json = QString::fromUtf8(QJsonDocument(QJsonArray{trimmedSource}).toJson(QJsonDocument::Compact));
    // JavaScript reads the escape back as the same character, so the diagram is unchanged, while
    // the call holds no tag an HTML parser could see.
    json = json.mid(1, json.size() - 2).replace(QLatin1Char('<'), QLatin1String("\\u003c"));
    const quint64 hash = qHash(trimmedSource);
    const SnapshotLimits limits = mermaidLimits();
    return QStringLiteral("kestruneRender(%1, %2, 'mmd_%3', %4, %5);")
        .arg(json, dark ? QStringLiteral("true") : QStringLiteral("false"), QString::number(hash))
        .arg(limits.maxWidth)
        .arg(limits.maxHeight);
}

// Expects the caller to have trimmed the text: one of spaces alone is not empty here.
bool mermaidSourceAccepted(const QString& trimmedSource) {
    if (trimmedSource.isEmpty())
        return false;
    // Every character is at least one UTF-16 unit: a short text needs no counting.
    return trimmedSource.size() <= mermaidMaxCharacters ||
           characterCount(trimmedSource) <= mermaidMaxCharacters;
}

// The scheme is part of the key because the same source is drawn in other colours. "graph TD" in
// dark gives "d:8:" and its hash.
QString mermaidCacheKey(const QString& source, bool dark) {
    return QStringLiteral("%1:%2:%3")
        .arg(dark ? QLatin1Char('d') : QLatin1Char('l'))
        .arg(characterCount(source))
        .arg(qint64(qHash(source)));
}

SnapshotLimits mermaidLimits() {
    // The margin equals the 24px padding around the content in the shell page, and the maximums
    // also reach the page through mermaidRenderCall; change them together. The view becomes 1600 +
    // 48 + 4 = 1652 by 2052.
    return {.minWidth = 80, .maxWidth = 1600, .minHeight = 40, .maxHeight = 2000, .margin = 24};
}

QString mermaidLibraryFile() {
    const QString relative = QStringLiteral("kestrune/mermaid/mermaid.min.js");
    // The first file found wins: beside the installed program (/usr/bin leads to /usr/share), then
    // the standard data folders.
    QStringList candidates{QCoreApplication::applicationDirPath() + QStringLiteral("/../share/") + relative,
                           QStandardPaths::locate(QStandardPaths::GenericDataLocation, relative)};
#ifdef KESTRUNE_BUILD_SHARE_DIR
    // Last, so an installed library goes before the build's own.
    candidates << QStringLiteral(KESTRUNE_BUILD_SHARE_DIR "/") + relative;
#endif
    for (const QString& candidate : std::as_const(candidates)) {
        // locate returns an empty path when it finds nothing.
        if (!candidate.isEmpty() && QFileInfo(candidate).isFile())
            return QFileInfo(candidate).canonicalFilePath();
    }
    return {};
}

} // namespace kestrune
