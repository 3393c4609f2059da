#pragma once

#include "RichText/CodeBlock.hpp"
#include "RichText/DerivedContent.hpp"

#include <QMetaType>

#include <functional>
#include <optional>
#include <string>

namespace kestrune {

// The body of one code block: plain at first, coloured (or, for tool output, with its addresses
// linked) once the workers made the body for its key. A block whose text or language changed shows
// plain text until the body for the new key lands, never an older text's colours; a change of the
// streaming placeholder alone keeps the key, so nothing is made again.
class CodeColouring {
  public:
    // `onChange` runs on the main executor when the shown body changed.
    CodeColouring(Executor& background, Executor& main, std::function<void()> onChange);

    // Main thread.
    void show(std::string text, std::optional<std::string> language, bool linkifyURLs);
    CodeBody shown() const;
    const std::string& key() const { return key_; }

  private:
    struct Request {
        std::string key;
        std::string text;
        std::optional<std::string> language;
        bool linkifyURLs = false;
    };

    void deliver(const Request& request, CodeBody body);

    std::string text_;
    std::optional<std::string> language_;
    bool linkifyURLs_ = false;
    std::string key_;
    TWCopyableCodeBlock::BodyCache cache_;
    std::function<void()> onChange_;
    DerivedContent<Request, CodeBody> derived_;
};

} // namespace kestrune

Q_DECLARE_METATYPE(kestrune::CodeBody)
