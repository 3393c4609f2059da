#include "UI/Shared/MarkdownRichText/OffscreenBlocks.hpp"

#include "UI/Shared/DesignSystem/Theme.hpp"
#include "UI/Shared/MarkdownRichText/MarkdownDocument.hpp"
#include "UI/Shared/MarkdownRichText/MarkdownMetrics.hpp"

#include <QFontMetricsF>
#include <QQmlContext>
#include <QQuickWindow>

#include <utility>
#include <vector>

namespace kestrune {

namespace {

// What stays drawn beyond the view's edges, so a scroll never shows a block still hidden.
constexpr qreal drawnBeyondView = 400;
// What stays made beyond that: a block comes back before it is drawn, and a short scroll to and fro
// makes nothing again. A scroll makes each block once as it comes near however far ahead that is, so
// a farther margin only keeps more made: about 9 MB more in a scrolled-through long session at 1,600.
constexpr qreal keptBeyondDrawn = 300;
// Parked blocks beyond that made again in a frame when the width or text size changed, so a resize
// never makes a whole long answer at once; each is parked again with its new height.
constexpr int remadePerFrame = 8;

QRectF viewIn(QQuickItem& column) {
    QQuickItem* view = column.parentItem();
    while (view && !view->clip())
        view = view->parentItem();
    if (!view)
        view = column.window()->contentItem();
    return column.mapRectFromItem(view, QRectF(0, 0, view->width(), view->height()))
        .adjusted(0, -drawnBeyondView, 0, drawnBeyondView);
}

bool outside(const QQuickItem& block, const QRectF& area) {
    return block.y() + block.height() < area.top() || block.y() > area.bottom();
}

} // namespace

OffscreenBlocks::OffscreenBlocks(QObject* parent) : QObject(parent) {}

OffscreenBlocks::~OffscreenBlocks() {
    if (MarkdownDocument* shown = document())
        shown->clearFramePacer(this);
}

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

MarkdownDocument* OffscreenBlocks::document() const {
    return static_cast<MarkdownDocument*>(document_.data());
}

void OffscreenBlocks::setDocument(MarkdownDocument* document) {
    if (document == document_)
        return;
    if (MarkdownDocument* was = this->document()) {
        was->clearFramePacer(this);
        disconnect(was, nullptr, this, nullptr);
    }
    document_ = document;
    if (document)
        connect(document, &MarkdownDocument::rowsHeld, this, &OffscreenBlocks::admitAfterNextFrame);
    pace();
    emit documentChanged();
}

void OffscreenBlocks::setRepeater(QQuickItem* repeater) {
    if (repeater == repeater_)
        return;
    if (repeater_)
        disconnect(repeater_, nullptr, this, nullptr);
    repeater_ = repeater;
    made_ = 0;
    if (repeater_) {
        // The repeater's own type is private to Qt Quick: its signals are named.
        connect(repeater_, SIGNAL(itemAdded(int, QQuickItem*)), this, SLOT(itemMade()));
        connect(repeater_, SIGNAL(itemRemoved(int, QQuickItem*)), this, SLOT(itemLetGo(int, QQuickItem*)));
    }
    emit repeaterChanged();
}

void OffscreenBlocks::setTextSize(int textSize) {
    if (textSize == textSize_)
        return;
    textSize_ = textSize;
    emit textSizeChanged();
}

void OffscreenBlocks::watchWindow() {
    const bool wasInWindow = bool(frameConnection_);
    disconnect(frameConnection_);
    disconnect(admitConnection_);
    const bool inWindow = column_ && column_->window();
    leftWindow_ = !inWindow && (leftWindow_ || wasInWindow);
    if (inWindow)
        frameConnection_ =
            connect(column_->window(), &QQuickWindow::afterAnimating, this, &OffscreenBlocks::update);
    pace();
}

void OffscreenBlocks::pace() {
    MarkdownDocument* shown = document();
    if (!shown)
        return;
    if (column_ && (column_->window() || leftWindow_))
        shown->setFramePacer(this);
    else
        shown->clearFramePacer(this);
}

void OffscreenBlocks::admitAfterNextFrame() {
    QQuickWindow* window = column_ ? column_->window() : nullptr;
    if (!window || admitConnection_)
        return;
    // Queued on the end of the frame's synchronisation: the rows are made once the GUI thread is
    // free of the frame, while a threaded render loop draws it, and the next frame shows them.
    admitConnection_ = connect(
        window, &QQuickWindow::afterSynchronizing, this,
        [this] {
            admitConnection_ = {};
            if (MarkdownDocument* shown = document())
                shown->admitHeldRows();
        },
        Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
    window->update();
}

bool OffscreenBlocks::settled() const {
    if (!column_ || !repeater_)
        return true;
    if (leftWindow_)
        return false;
    // A list lets a card go (its context invalid) before the card is deleted.
    const QQmlContext* context = qmlContext(column_);
    if (context && !context->isValid())
        return false;
    const int count = repeater_->property("count").toInt();
    if (made_ == count)
        return true;
    made_ = 0;
    for (int row = 0; row < count; ++row) {
        QQuickItem* item = nullptr;
        QMetaObject::invokeMethod(repeater_, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, row));
        made_ += item ? 1 : 0;
    }
    return made_ == count;
}

void OffscreenBlocks::frameWanted() {
    if (column_ && column_->window())
        column_->window()->update();
}

void OffscreenBlocks::update() {
    if (!settled())
        return;
    MarkdownDocument* held = document();
    if (held && held->holdsChange()) {
        held->resumeHeldChange();
        return; // the blocks are placed anew before the next frame looks at them
    }
    if (!column_ || !column_->window() || !column_->isVisible())
        return;
    if (MarkdownDocument* shown = document()) {
        if (column_->width() > 0 && textSize_ >= 0) {
            const QFontMetricsF body(Theme::bodyFont(Enums::DetailTextSize(textSize_)));
            shown->setTextMeasure({column_->width(),
                                   body.lineSpacing() + MarkdownMetrics::paragraphLineSpacing(false),
                                   body.averageCharWidth()},
                                  {column_->width(), textSize_});
        }
    }
    // Blocks the document made since the last frame are placed before they are looked at: a new
    // block stands at the column's top until then.
    column_->ensurePolished();
    const QRectF view = viewIn(*column_);
    const QRectF kept = view.adjusted(0, -keptBeyondDrawn, 0, keptBeyondDrawn);
    MarkdownDocument* shown = repeater_ && column_->width() > 0 ? document() : nullptr;
    const BlockLayout layout{column_->width(), textSize_};
    int remade = 0;
    std::vector<std::pair<int, double>> toPark;
    std::vector<int> toUnpark;
    // The repeater keeps its delegates among the column's children in the order of its rows.
    int row = 0;
    for (QQuickItem* block : column_->childItems()) {
        if (block == repeater_)
            continue;
        const qreal opacity = outside(*block, view) ? 0 : 1;
        if (block->opacity() != opacity)
            block->setOpacity(opacity);
        if (shown && row < shown->rowCount()) {
            if (const std::optional<BlockLayout> parkedIn = shown->parkedLayout(row)) {
                if (!outside(*block, kept) || (*parkedIn != layout && remade++ < remadePerFrame))
                    toUnpark.push_back(row);
            } else if (block->height() > 0 && outside(*block, kept) && !shown->isOpen(row)) {
                toPark.emplace_back(row, block->height());
            }
        }
        ++row;
    }
    if (!shown || row != shown->rowCount())
        return; // the repeater has yet to catch up with the document
    // The document re-makes each row's delegate: the items looked at above are gone after this.
    for (const auto& [parked, height] : toPark)
        shown->park(parked, height, layout);
    for (int unparked : toUnpark)
        shown->unpark(unparked);
}

} // namespace kestrune
