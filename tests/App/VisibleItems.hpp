#pragma once

#include <QList>
#include <QQuickItem>
#include <QString>

namespace kestrune::testkit {

// The first visible item named `name` under `item`, delegates included.
inline QQuickItem* findItem(QQuickItem* item, const QString& name) {
    if (!item) {
        return nullptr;
    }
    for (QQuickItem* child : item->childItems()) {
        if (child->objectName() == name && child->isVisible()) {
            return child;
        }
        if (QQuickItem* found = findItem(child, name)) {
            return found;
        }
    }
    return nullptr;
}

// Every visible item named `name` under `item`, in tree order.
inline QList<QQuickItem*> findItems(QQuickItem* item, const QString& name) {
    QList<QQuickItem*> found;
    for (QQuickItem* child : item->childItems()) {
        if (child->objectName() == name && child->isVisible()) {
            found.append(child);
        }
        found.append(findItems(child, name));
    }
    return found;
}

// Every item named `name` under `root` (itself included), shown or not, in tree order.
inline QList<QQuickItem*> namedItems(QQuickItem* root, const char* name) {
    QList<QQuickItem*> found;
    if (root->objectName() == QLatin1String(name)) {
        found.append(root);
    }
    for (QQuickItem* child : root->childItems()) {
        found.append(namedItems(child, name));
    }
    return found;
}

} // namespace kestrune::testkit
