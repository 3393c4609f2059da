#include "App/FolderDialogChoice.hpp"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

namespace kestrune {

namespace {

// Qt's own folder dialog, the one of them up in the window: those shown before stay in it, hidden.
QObject* shownQtDialog(QQuickWindow& window) {
    for (QObject* child : window.children()) {
        if (child->inherits("QQuickFolderDialogImpl") && child->property("visible").toBool()) {
            return child;
        }
    }
    return nullptr;
}

bool isChildOf(const QUrl& child, const QUrl& folder) {
    return child.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash) ==
           folder.adjusted(QUrl::StripTrailingSlash);
}

bool movesHighlight(int key) {
    return key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown ||
           key == Qt::Key_Home || key == Qt::Key_End;
}

} // namespace

FolderDialogChoice::FolderDialogChoice(QObject* parent) : QObject(parent) {}

QObject* FolderDialogChoice::dialog() const {
    return dialog_;
}

void FolderDialogChoice::setDialog(QObject* dialog) {
    if (dialog_ == dialog) {
        return;
    }
    if (dialog_) {
        dialog_->disconnect(this);
    }
    dialog_ = dialog;
    if (dialog_) {
        connect(dialog_.data(), SIGNAL(visibleChanged()), this, SLOT(follow()));
        connect(dialog_.data(), SIGNAL(currentFolderChanged()), this, SLOT(enteredFolder()));
    }
    emit dialogChanged();
}

QUrl FolderDialogChoice::chosenFolder() const {
    if (!dialog_) {
        return {};
    }
    if (!qtsOwnDialog_) {
        return selectedFolder();
    }
    return !picked_.isEmpty() && picked_ == selectedFolder() ? picked_ : shownFolder();
}

// Whether the dialog is Qt's own is known once it is up; what it answered is read once it has closed.
void FolderDialogChoice::follow() {
    if (window_) {
        window_->removeEventFilter(this);
    }
    list_.clear();
    pathBar_.clear();
    ownDialog_.clear();
    pressedOn_.clear();
    if (!dialog_ || !dialog_->property("visible").toBool()) {
        return;
    }
    picked_.clear();
    window_ = qobject_cast<QQuickWindow*>(dialog_->property("parentWindow").value<QWindow*>());
    QObject* ownDialog = window_ ? shownQtDialog(*window_) : nullptr;
    qtsOwnDialog_ = ownDialog != nullptr;
    if (!ownDialog) {
        return;
    }
    // The styles name it apart: Fusion, the program's, calls it as it calls the file dialog's.
    for (const char* name : {"folderDialogListView", "fileDialogListView"}) {
        if (!list_) {
            list_ = ownDialog->findChild<QQuickItem*>(QString::fromLatin1(name));
        }
    }
    ownDialog_ = ownDialog;
    for (QQuickItem* item : ownDialog->findChildren<QQuickItem*>()) {
        if (item->inherits("QQuickFolderBreadcrumbBar")) {
            pathBar_ = item;
        }
    }
    window_->installEventFilter(this);
    enteredFolder();
}

void FolderDialogChoice::enteredFolder() {
    picked_.clear();
    // What Qt's own dialog highlights by itself is not what it grants: no row is highlighted until the
    // user picks one (the arrow keys then start from the first).
    if (qtsOwnDialog_ && list_) {
        list_->setProperty("currentIndex", -1);
    }
    // Qt's own dialog keeps its accept button off in a folder that holds no folder: there the folder
    // itself is the selection.
    if (qtsOwnDialog_ && list_ && selectedFolder().isEmpty()) {
        dialog_->setProperty("selectedFolder", shownFolder());
    }
}

void FolderDialogChoice::pick(const QUrl& folder) {
    if (!folder.isEmpty() && isChildOf(folder, shownFolder())) {
        picked_ = folder;
    }
}

// A click picks the row under it; a double click enters the row's folder instead.
bool FolderDialogChoice::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_ || !list_) {
        return false;
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        pressedOn_ = mouse->button() == Qt::LeftButton ? folderAt(mouse->scenePosition()) : QUrl();
        break;
    }
    case QEvent::MouseButtonDblClick:
        pressedOn_.clear();
        break;
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (!pressedOn_.isEmpty() && folderAt(mouse->scenePosition()) == pressedOn_) {
            pick(pressedOn_);
        }
        pressedOn_.clear();
        break;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            return event->type() == QEvent::KeyPress ? tabOnward() : false;
        }
        if (!listHasFocus()) {
            break;
        }
        // Return accepts the dialog, whatever row is highlighted; neither its press nor its release
        // reaches the row, which would enter its folder.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (event->type() == QEvent::KeyPress && !key->isAutoRepeat()) {
                QMetaObject::invokeMethod(dialog_.data(), "accept", Qt::QueuedConnection);
            }
            return true;
        }
        if (event->type() == QEvent::KeyPress && movesHighlight(key->key())) {
            QTimer::singleShot(0, this, [this] { pick(selectedFolder()); });
        }
        break;
    }
    default:
        break;
    }
    return false;
}

QUrl FolderDialogChoice::folderAt(QPointF scenePosition) const {
    if (!list_ || !list_->contains(list_->mapFromScene(scenePosition))) {
        return {};
    }
    const auto* rows = list_->property("contentItem").value<QQuickItem*>();
    const QPointF inRows = rows ? rows->mapFromScene(scenePosition) : QPointF();
    const QQuickItem* row = rows ? rows->childAt(inRows.x(), inRows.y()) : nullptr;
    return row ? row->property("file").toUrl() : QUrl();
}

// Qt's own dialog keeps Tab among the path bar's buttons, and the list's rows hand it to the button
// row rather than to a button: Tab goes from the path bar to the list (when it has rows), and from the
// list to the accept button.
bool FolderDialogChoice::tabOnward() {
    const QQuickItem* focused = window_ ? window_->activeFocusItem() : nullptr;
    if (!focused || !ownDialog_) {
        return false;
    }
    QQuickItem* next = nullptr;
    if (pathBar_ && (focused == pathBar_ || pathBar_->isAncestorOf(focused))) {
        next = list_ && list_->property("count").toInt() > 0 ? list_.data() : acceptButton();
    } else if (listHasFocus()) {
        next = acceptButton();
    }
    if (!next) {
        return false;
    }
    next->forceActiveFocus(Qt::TabFocusReason);
    return true;
}

QQuickItem* FolderDialogChoice::acceptButton() const {
    const QString label = dialog_ ? dialog_->property("acceptLabel").toString() : QString();
    for (QQuickItem* item : ownDialog_->findChildren<QQuickItem*>()) {
        if (item->inherits("QQuickAbstractButton") && item->isVisible() && item->isEnabled() &&
            item->property("text").toString() == label) {
            return item;
        }
    }
    return nullptr;
}

bool FolderDialogChoice::listHasFocus() const {
    const QQuickItem* focused = window_ ? window_->activeFocusItem() : nullptr;
    return focused && list_ && (focused == list_ || list_->isAncestorOf(focused));
}

QUrl FolderDialogChoice::shownFolder() const {
    return dialog_ ? dialog_->property("currentFolder").toUrl() : QUrl();
}

QUrl FolderDialogChoice::selectedFolder() const {
    return dialog_ ? dialog_->property("selectedFolder").toUrl() : QUrl();
}

} // namespace kestrune
