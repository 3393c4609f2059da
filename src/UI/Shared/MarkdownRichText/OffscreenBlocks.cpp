#include "UI/Shared/MarkdownRichText/OffscreenBlocks.hpp"

#include <QQuickWindow>

namespace kestrune {

namespace {

// What stays drawn beyond the view's edges, so a scroll never shows a block still hidden.
constexpr qreal drawnBeyondView = 400;

QRectF viewIn(QQuickItem& column) {
    QQuickItem* view = column.parentItem();
    while (view && !view->clip())
        view = view->parentItem();
    if (!view)
        view = column.window()->contentItem();
    return column.mapRectFromItem(view, QRectF(0, 0, view->width(), view->height()))
        .adjusted(0, -drawnBeyondView, 0, drawnBeyondView);
}

} // namespace

OffscreenBlocks::OffscreenBlocks(QObject* parent) : QObject(parent) {}

void OffscreenBlocks::setColumn(QQuickItem* column) {
    if (column == column_)
        return;
    disconnect(windowConnection_);
    column_ = column;
    if (column_)
        windowConnection_ = connect(column_, &QQuickItem::windowChanged, this, &OffscreenBlocks::watchWindow);
    watchWindow();
    emit columnChanged();
}

void OffscreenBlocks::watchWindow() {
    disconnect(frameConnection_);
    if (column_ && column_->window())
        frameConnection_ =
            connect(column_->window(), &QQuickWindow::afterAnimating, this, &OffscreenBlocks::update);
}

void OffscreenBlocks::update() {
    if (!column_ || !column_->window() || !column_->isVisible())
        return;
    const QRectF view = viewIn(*column_);
    for (QQuickItem* block : column_->childItems()) {
        const bool outside = block->y() + block->height() < view.top() || block->y() > view.bottom();
        const qreal opacity = outside ? 0 : 1;
        if (block->opacity() != opacity)
            block->setOpacity(opacity);
    }
}

} // namespace kestrune
