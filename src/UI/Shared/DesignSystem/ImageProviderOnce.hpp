#pragma once

#include <QQmlEngine>
#include <QString>

namespace kestrune {

// Registers `Provider` under `name` unless the engine has it already: each image singleton's
// creation asks, and an engine creates a singleton once, but tests build several engines.
template <typename Provider> void addImageProviderOnce(QQmlEngine& engine, const QString& name) {
    if (!engine.imageProvider(name)) {
        engine.addImageProvider(name, new Provider);
    }
}

} // namespace kestrune
