#pragma once

#include <QObject>
#include <QString>

namespace kestrune {

// The file of the program's own plugin or helper program `name` ("kestrune-pdf.so",
// "kestrune-web-render"): installed in <prefix>/lib/kestrune beside the program, else in the build
// tree's lib/kestrune; empty when neither holds it. Features that would map large libraries into
// every run (Qt PDF, the microphone) live in such plugins, loaded at their first use; the browser
// engine runs in a helper program.
QString programPluginFile(const QString& name);

// The root object of the plugin in `file`, loaded for the rest of the run (the loader going does not
// unload it); null, with a warning that `feature` is off and why, when it does not load.
QObject* loadProgramPlugin(const QString& file, const char* feature);

// The plugin's interface `Interface`, or null as above.
template <class Interface> Interface* loadProgramPlugin(const QString& file, const char* feature) {
    return qobject_cast<Interface*>(loadProgramPlugin(file, feature));
}

} // namespace kestrune
