#pragma once

#include <QString>

#include <string_view>

namespace kestrune {

// The core's UTF-8 text as the views read it.
inline QString qtText(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

} // namespace kestrune
