#include "UI/Shared/MarkdownRichText/RichFlow.hpp"

#include "RichText/FlowLayout.hpp"

namespace kestrune {

RichFlow::RichFlow(QQuickItem* parent) : QQuickItem(parent) {
    // Once shown, it places its children again, leaving out any hidden on its own.
    connect(this, &QQuickItem::visibleChanged, this, &QQuickItem::polish);
}

void RichFlow::setSpacing(double spacing) {
    if (spacing != spacing_) {
        spacing_ = spacing;
        polish();
        emit spacingChanged();
    }
}

void RichFlow::setLineSpacing(double lineSpacing) {
    if (lineSpacing != lineSpacing_) {
        lineSpacing_ = lineSpacing;
        polish();
        emit lineSpacingChanged();
    }
}

void RichFlow::watch(QQuickItem* child) {
    connect(child, &QQuickItem::implicitWidthChanged, this, &QQuickItem::polish);
    connect(child, &QQuickItem::implicitHeightChanged, this, &QQuickItem::polish);
    connect(child, &QQuickItem::visibleChanged, this, &QQuickItem::polish);
}

void RichFlow::itemChange(ItemChange change, const ItemChangeData& data) {
    if (change == ItemChildAddedChange) {
        watch(data.item);
        polish();
    } else if (change == ItemChildRemovedChange) {
        disconnect(data.item, nullptr, this, nullptr);
        polish();
    }
    QQuickItem::itemChange(change, data);
}

void RichFlow::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.width() != oldGeometry.width() && widthValid()) {
        polish();
    }
}

void RichFlow::updatePolish() {
    std::vector<QQuickItem*> shown;
    std::vector<TWFlowLayout::Measure> children;
    // Under a hidden ancestor every child reads as hidden, and a flow measured empty there would
    // give a list that lays out a view before showing it a row of no height: while the flow is
    // hidden itself, it places every child, as it will once shown.
    const bool flowShown = isVisible();
    for (QQuickItem* child : childItems()) {
        // A Repeater is a child too, but places nothing of its own.
        if ((flowShown && !child->isVisible()) || child->inherits("QQuickRepeater")) {
            continue;
        }
        shown.push_back(child);
        children.push_back([child](std::optional<double> width) {
            const double ideal = child->implicitWidth();
            if (!width || *width >= ideal) {
                return Size{ideal, child->implicitHeight()};
            }
            // Narrower than it would be: a text wraps, and its height follows.
            child->setWidth(*width);
            return Size{*width, child->implicitHeight()};
        });
    }
    const std::optional<double> proposed = widthValid() ? std::optional<double>(width()) : std::nullopt;
    const TWFlowLayout::Arrangement arrangement =
        TWFlowLayout{spacing_, lineSpacing_}.arrange(proposed, children);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        shown[i]->setPosition({arrangement.origins[i].x, arrangement.origins[i].y});
        shown[i]->setSize({arrangement.sizes[i].width, arrangement.sizes[i].height});
    }
    setImplicitSize(arrangement.total.width, arrangement.total.height);
}

} // namespace kestrune
