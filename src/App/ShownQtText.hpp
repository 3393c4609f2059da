#pragma once

#include "App/QtText.hpp"
#include "Support/ShownText.hpp"

#include <QString>

namespace kestrune {

// `shownOnOneLine` for the views' text: a headline, a status, a path in a row.
inline QString shownLine(const QString& text) {
    return qtText(shownOnOneLine(text.toStdString()));
}

} // namespace kestrune
