#pragma once

#include "App/AppFlow.hpp"
#include "Support/Clock.hpp"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <chrono>
#include <memory>

namespace kestrune {

// Keeps the composer's field focused when the host asks: a changed `focusToken` is a forced claim,
// `wantsFocus` turning true a plain one. A claim tries at once and again after 0.05, 0.12, 0.28 and
// 0.5 s (the window may not be ready, a sheet may be closing), on the clock. A newer claim makes every
// older attempt do nothing, and a plain claim's attempts stop once `wantsFocus` is false (the user
// moved elsewhere). `wantsFocus` follows the field's focus. While `held` (another field owns the
// keyboard, such as the session title being renamed) no attempt takes focus, and holding drops every
// attempt still queued. A click or a key pressed in the window after a claim is the user choosing
// where the keyboard goes: it drops the claim's attempts still due, forced or not.
class ComposerFocus : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* target READ target WRITE setTarget NOTIFY targetChanged)
    Q_PROPERTY(int focusToken READ focusToken WRITE setFocusToken NOTIFY focusTokenChanged)
    Q_PROPERTY(bool wantsFocus READ wantsFocus WRITE setWantsFocus NOTIFY wantsFocusChanged)
    Q_PROPERTY(bool held READ held WRITE setHeld NOTIFY heldChanged)

  public:
    static constexpr std::array<std::chrono::milliseconds, 5> attemptDelays{
        std::chrono::milliseconds(0), std::chrono::milliseconds(50), std::chrono::milliseconds(120),
        std::chrono::milliseconds(280), std::chrono::milliseconds(500)};

    explicit ComposerFocus(QObject* parent = nullptr);
    ~ComposerFocus() override;

    // Without QML: the executors and clock the attempts run on.
    void configure(AppExecutors executors, std::shared_ptr<Clock> clock);

    QQuickItem* target() const { return target_; }
    void setTarget(QQuickItem* item);
    int focusToken() const { return focusToken_; }
    void setFocusToken(int token);
    bool wantsFocus() const { return wantsFocus_; }
    void setWantsFocus(bool value);
    bool held() const { return held_; }
    void setHeld(bool value);
    int claimGeneration() const { return claimGeneration_; }

    // Claims focus for the field; forced claims take it even after the user moved away.
    Q_INVOKABLE void claim(bool force);

    void classBegin() override {}
    void componentComplete() override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  signals:
    void targetChanged();
    void focusTokenChanged();
    void wantsFocusChanged();
    void heldChanged();

  private:
    void attempt(int generation, bool force);
    void followTargetFocus();

    QPointer<QQuickItem> target_;
    int focusToken_ = 0;
    bool wantsFocus_ = false;
    bool held_ = false;
    int claimGeneration_ = 0;
    // Whether attempts of the newest claim are still due.
    bool claimPending_ = false;
    std::shared_ptr<Executor> main_;
    std::shared_ptr<Clock> clock_;
    // Lets attempts queued on the clock know this object is gone.
    std::shared_ptr<ComposerFocus*> self_;
};

} // namespace kestrune
