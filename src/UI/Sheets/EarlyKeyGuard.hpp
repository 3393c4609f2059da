#pragma once

#include <QBasicTimer>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QSet>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

// Keeps a key pressed before a prompt could be read from answering it: from the moment the prompt
// is `shown` until it has been drawn in its window and stayed there for `settleMs`, every key meant
// for that window goes nowhere: Return, Space, Escape, a mnemonic, a digit, shortcuts too. A key
// held down from then on stays swallowed, its repeats and its release included, so a Return pressed
// into a frozen window never lands on the prompt that comes up.
class EarlyKeyGuard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow* window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
    Q_PROPERTY(int settleMs READ settleMs WRITE setSettleMs NOTIFY settleMsChanged)
    // Whether keys reach the prompt.
    Q_PROPERTY(bool settled READ settled NOTIFY settledChanged)

  public:
    explicit EarlyKeyGuard(QObject* parent = nullptr);
    ~EarlyKeyGuard() override;

    QQuickWindow* window() const { return window_; }
    void setWindow(QQuickWindow* window);
    bool shown() const { return shown_; }
    void setShown(bool shown);
    int settleMs() const { return settleMs_; }
    void setSettleMs(int settleMs);
    bool settled() const { return settled_; }

  signals:
    void windowChanged();
    void shownChanged();
    void settleMsChanged();
    void settledChanged();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

  private:
    // Starts the wait again: from the next frame drawn while the window is active.
    void restart();
    void startWhenDrawn();
    void setSettled(bool settled);
    bool meantForWindow(QObject* watched) const;

    QPointer<QQuickWindow> window_;
    bool shown_ = false;
    int settleMs_ = 500;
    bool settled_ = false;
    bool filtering_ = false;
    QBasicTimer wait_;
    QMetaObject::Connection drawn_;
    // Keys first pressed while unsettled and not yet released.
    QSet<int> held_;
};

} // namespace kestrune
