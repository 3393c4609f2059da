/*
 * Has a code block's body made on the background executor and keeps the last one delivered with
 * the key it was made for. show() records the inputs and sends the request, deliver() stores the
 * result, and shown() hands inputs and cache to shownBody, which picks the body to draw.
 */
#include "UI/Shared/MarkdownRichText/CodeColouring.hpp"

namespace kestrune {

using namespace TWCopyableCodeBlock;

CodeColouring::CodeColouring(Executor& background, Executor& main, std::function<void()> onChange)
    : onChange_(std::move(onChange)),
      derived_(
          background, main,
          [](const Request& request) {
              return makeBody(request.text, request.language, request.linkifyURLs);
          },
          [this](const Request& request, CodeBody body) { deliver(request, std::move(body)); }) {}

void CodeColouring::show(std::string text, std::optional<std::string> language, bool linkifyURLs) {
    std::string key = bodyKey(text, language, linkifyURLs);
    if (key == key_) {
        return;
    }
    key_ = key;
    // Text and language are copied here because the request below moves the originals away.
    text_ = text;
    language_ = language;
    linkifyURLs_ = linkifyURLs;
    derived_.update(Request{std::move(key), std::move(text), std::move(language), linkifyURLs});
}

CodeBody CodeColouring::shown() const {
    return shownBody(text_, language_, linkifyURLs_, cache_);
}

void CodeColouring::deliver(const Request& request, CodeBody body) {
    cache_ = {request.key, std::move(body)};
    // A body made for an older key is kept but not shown: only the newest key's body changes the view.
    if (request.key == key_) {
        onChange_();
    }
}

} // namespace kestrune
