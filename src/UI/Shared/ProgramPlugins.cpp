/*
 * Looks for a plugin or helper file in the installed folder first and the build tree second, then
 * loads the file found and hands back its root object.
 */
#include "UI/Shared/ProgramPlugins.hpp"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPluginLoader>
#include <QStringList>

namespace kestrune {

QString programPluginFile(const QString& name) {
    QStringList candidates{QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/kestrune/") +
                           name};
#ifdef KESTRUNE_BUILD_PLUGIN_DIR
    candidates << QStringLiteral(KESTRUNE_BUILD_PLUGIN_DIR "/") + name;
#endif
    for (const QString& candidate : std::as_const(candidates)) {
        if (QFileInfo(candidate).isFile())
            return QFileInfo(candidate).canonicalFilePath();
    }
    return {};
}

QObject* loadProgramPlugin(const QString& file, const char* feature) {
    QPluginLoader loader(file);
    // An empty path, which the lookup returns when no candidate is a file, skips the loader, and
    // the warning then says "not installed".
    QObject* root = file.isEmpty() ? nullptr : loader.instance();
    if (!root)
        qWarning("%s: the plugin did not load (%s)", feature,
                 qPrintable(file.isEmpty() ? QStringLiteral("not installed") : loader.errorString()));
    return root;
}

} // namespace kestrune
