#pragma once

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QQuickItem;
class QQuickWindow;

namespace kestrune {

// The folder an accepted FolderDialog grants: the one the user is in, unless they picked a child of it
// themselves (a click on it, or the arrow keys). Qt's own dialog selects and highlights a child of every
// folder it enters and answers that child as its `selectedFolder`, and Return in its list enters that
// child: here no row is highlighted until the user picks one, and Return accepts. A desktop's own dialog (a
// portal's) answers what its user chose, and is taken at its word. Tab finds the accept button by the
// dialog's `acceptLabel`, which every dialog it follows sets.
class FolderDialogChoice : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* dialog READ dialog WRITE setDialog NOTIFY dialogChanged)

  public:
    explicit FolderDialogChoice(QObject* parent = nullptr);

    QObject* dialog() const;
    void setDialog(QObject* dialog);

    Q_INVOKABLE QUrl chosenFolder() const;

  signals:
    void dialogChanged();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private slots:
    void follow();
    void enteredFolder();

  private:
    void pick(const QUrl& folder);
    QUrl folderAt(QPointF scenePosition) const;
    bool listHasFocus() const;
    bool tabOnward();
    QQuickItem* acceptButton() const;
    QUrl shownFolder() const;
    QUrl selectedFolder() const;

    QPointer<QObject> dialog_;
    QPointer<QQuickWindow> window_;
    // Qt's own dialog's list of folders, while it is up.
    QPointer<QQuickItem> list_;
    QPointer<QObject> ownDialog_;
    QPointer<QQuickItem> pathBar_;
    bool qtsOwnDialog_ = false;
    QUrl pressedOn_;
    QUrl picked_;
};

} // namespace kestrune
