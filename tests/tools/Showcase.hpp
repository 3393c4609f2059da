#pragma once

// What the screenshot tools share: reading the scheme and text size they are asked for, and saving
// the window once it has had time to draw.
#include "RichText/DetailTextSize.hpp"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QString>
#include <QTimer>

#include <cstdio>
#include <optional>

namespace kestrune::testkit {

struct SchemeAndSize {
    bool dark = false;
    TWDetailTextSize size = TWDetailTextSize::medium;
};

// `argv[2]` "light" or "dark" and `argv[3]` a text size; none, with a line on standard error, for
// anything else.
inline std::optional<SchemeAndSize> schemeAndSize(int argc, char* argv[]) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s OUT.png light|dark small|medium|large|xLarge\n", argv[0]);
        return std::nullopt;
    }
    const QString scheme = QString::fromUtf8(argv[2]);
    const auto size = TWDetailTextSize::fromRawValue(argv[3]);
    if (!size || (scheme != "light" && scheme != "dark")) {
        std::fprintf(stderr, "unknown scheme or size\n");
        return std::nullopt;
    }
    return SchemeAndSize{scheme == "dark", *size};
}

// Runs the application until `window`, given `delayMs` to settle, is saved to `path`; 0 when saved.
inline int saveWhenDrawn(QGuiApplication& application, QQuickWindow& window, const QString& path,
                         int delayMs = 1500) {
    int status = 1;
    QTimer::singleShot(delayMs, &window, [&] {
        status = window.grabWindow().save(path) ? 0 : 1;
        application.quit();
    });
    application.exec();
    return status;
}

} // namespace kestrune::testkit
