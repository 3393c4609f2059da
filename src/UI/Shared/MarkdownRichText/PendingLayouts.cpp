/*
 * Walks an item tree depth first and polishes each positioner, layout or RichFlow on the way back
 * up; a hidden item ends the walk there, its whole subtree left unpolished.
 */
#include "UI/Shared/MarkdownRichText/PendingLayouts.hpp"

#include "UI/Shared/MarkdownRichText/RichFlow.hpp"

#include <QQuickItem>

namespace kestrune {

namespace {

bool placesChildren(const QQuickItem* item) {
    return item->inherits("QQuickBasePositioner") || item->inherits("QQuickLayout") ||
           qobject_cast<const RichFlow*>(item) != nullptr;
}

} // namespace

void PendingLayouts::settle(QQuickItem* root) {
    if (!root || !root->isVisible())
        return;
    for (QQuickItem* child : root->childItems())
        settle(child);
    if (placesChildren(root))
        root->ensurePolished();
}

} // namespace kestrune
