#include "UI/Shared/DesignSystem/ChatText.hpp"

#include <QQuickItem>
#include <QtQml/qqml.h>

namespace kestrune {

ChatText::ChatText(QObject* owner) : QObject(owner), item_(qobject_cast<QQuickItem*>(owner)) {
    if (item_) {
        // A reparented item takes the size of its new ancestors. One left without a parent is being
        // torn down or set aside: announcing then would run the bindings beneath it on items half
        // destroyed, and it takes its size again once placed under another.
        connect(item_, &QQuickItem::parentChanged, this, [this](QQuickItem* parent) {
            if (!own_ && parent) {
                emit sizeChanged();
                notifyBeneath(item_);
            }
        });
    }
}

ChatText* ChatText::qmlAttachedProperties(QObject* owner) {
    return new ChatText(owner);
}

Enums::DetailTextSize ChatText::size() const {
    return own_ ? *own_ : inherited();
}

Enums::DetailTextSize ChatText::inherited() const {
    for (QQuickItem* ancestor = item_ ? item_->parentItem() : nullptr; ancestor;
         ancestor = ancestor->parentItem()) {
        auto* attached = qobject_cast<ChatText*>(qmlAttachedPropertiesObject<ChatText>(ancestor, false));
        if (attached && attached->own_) {
            return *attached->own_;
        }
    }
    return Enums::DetailTextSize::Medium;
}

void ChatText::setSize(Enums::DetailTextSize size) {
    const Enums::DetailTextSize before = this->size();
    own_ = size;
    if (before != size) {
        emit sizeChanged();
        notifyBeneath(item_);
    }
}

void ChatText::resetSize() {
    const Enums::DetailTextSize before = size();
    own_.reset();
    if (before != size()) {
        emit sizeChanged();
        notifyBeneath(item_);
    }
}

void ChatText::notifyBeneath(QQuickItem* item) {
    if (!item) {
        return;
    }
    for (QQuickItem* child : item->childItems()) {
        auto* attached = qobject_cast<ChatText*>(qmlAttachedPropertiesObject<ChatText>(child, false));
        if (attached && attached->own_) {
            continue; // its subtree keeps the size it sets
        }
        if (attached) {
            emit attached->sizeChanged();
        }
        notifyBeneath(child);
    }
}

} // namespace kestrune
