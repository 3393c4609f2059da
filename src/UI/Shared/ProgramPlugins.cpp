#include "UI/Shared/ProgramPlugins.hpp"

#include <QCoreApplication>
#include <QFileInfo>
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

} // namespace kestrune
