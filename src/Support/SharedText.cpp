/*
 * Gives a copy its own buffer before a change, and streams the text.
 */
#include "Support/SharedText.hpp"

#include <ostream>

namespace kestrune {

std::string& SharedText::edit() {
    // A sole holder keeps its buffer.
    if (!text_)
        text_ = std::make_shared<std::string>();
    else if (text_.use_count() > 1)
        text_ = std::make_shared<std::string>(*text_);
    return *text_;
}

std::ostream& operator<<(std::ostream& out, const SharedText& text) {
    return out << text.str();
}

} // namespace kestrune
