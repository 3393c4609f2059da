#pragma once

#include <QString>

namespace kestrune {

// The file of the program's own plugin `name` ("kestrune-webengine.so"): installed in
// <prefix>/lib/kestrune beside the program, else in the build tree's lib/kestrune; empty when
// neither holds it. Features that would map large libraries into every run (the browser engine,
// Qt PDF) live in such plugins, loaded at their first use.
QString programPluginFile(const QString& name);

} // namespace kestrune
