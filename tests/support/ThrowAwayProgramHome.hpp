#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace kestrune::testkit {

// Points everything the real program keeps (agent home, data, settings, runtime folder) into
// `home`, with a model service address where nothing answers. Called before Qt reads the
// environment; false when a folder could not be made.
inline bool useThrowAwayProgramHome(const QTemporaryDir& home) {
    const QByteArray root = home.path().toUtf8();
    for (const char* folder : {"/zori", "/data", "/config/Kestrune", "/run"}) {
        if (!QDir().mkpath(home.path() + folder)) {
            return false;
        }
    }
    QFile::setPermissions(home.path() + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("HOME", root);
    qputenv("ZORI_HOME", root + "/zori");
    qputenv("XDG_DATA_HOME", root + "/data");
    qputenv("XDG_CONFIG_HOME", root + "/config");
    qputenv("XDG_RUNTIME_DIR", root + "/run");
    qputenv("ZORI_CLI_CHAT_PROXY_BASE_URL", "http://127.0.0.1:9/v1");
    QFile config(home.path() + "/zori/config.toml");
    return config.open(QIODevice::WriteOnly);
}

} // namespace kestrune::testkit
