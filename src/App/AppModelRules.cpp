/*
 * Lets callers put a text of their own on the status line.
 */
#include "App/AppModel.hpp"

namespace kestrune {

void AppModel::reportStatus(const QString& text) {
    setStatusMessage(text);
}

} // namespace kestrune
