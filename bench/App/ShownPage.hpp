#pragma once

// Loads a QML page of the app's view modules into `view` with `properties` and shows it off-screen at
// the page's own size; the page's errors end the program, since no figure means anything without it.
// `component` must live as long as `view`.
#include "App/KestruneApp.hpp"

#include <QQmlComponent>
#include <QQuickView>
#include <QVariantMap>

#include <cstdio>
#include <cstdlib>

namespace kestrune {

inline QObject* showPage(QQuickView& view, QQmlComponent& component, const char* page,
                         const QVariantMap& properties) {
    component.setData(page, QUrl(QStringLiteral("qrc:/bench/Page.qml")));
    QObject* root = component.createWithInitialProperties(properties);
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        std::exit(1);
    }
    view.setContent(QUrl(), &component, root);
    view.setResizeMode(QQuickView::SizeViewToRootObject);
    view.show();
    return root;
}

} // namespace kestrune
