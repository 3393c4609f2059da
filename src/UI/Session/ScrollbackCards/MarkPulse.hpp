#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <array>

class QQmlEngine;

namespace kestrune {

// The blink of every mark of one engine's views: one timer per pace, running only while at least one
// mark of that pace is shown, so a still scrollback wakes nothing.
class BlinkTicker : public QObject {
    Q_OBJECT

  public:
    enum class Pace { status, thinking };

    // The ticker of `engine`'s views, made on first use and owned by the engine.
    static BlinkTicker* of(QQmlEngine* engine);

    double opacity(Pace pace) const;
    bool isRunning(Pace pace) const;

    // A shown mark of `pace` starts or stops watching; the timer runs while anyone watches.
    void watch(Pace pace);
    void unwatch(Pace pace);

  signals:
    void ticked();

  private:
    explicit BlinkTicker(QObject* parent);

    struct Beat {
        QTimer timer;
        int watchers = 0;
        double opacity = 1;
    };
    void tick(Pace pace);
    Beat& beat(Pace pace) { return beats_[static_cast<std::size_t>(pace)]; }
    const Beat& beat(Pace pace) const { return beats_[static_cast<std::size_t>(pace)]; }

    std::array<Beat, 2> beats_;
};

// One blinking mark's opacity: 1 or dimmed in step with every other mark of its pace while `active`,
// 1 otherwise. The view makes it active only while the mark blinks and is shown.
class MarkPulse : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT

    Q_PROPERTY(Pace pace READ pace WRITE setPace NOTIFY paceChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(double opacity READ opacity NOTIFY opacityChanged)

  public:
    enum Pace { Status, Thinking };
    Q_ENUM(Pace)

    explicit MarkPulse(QObject* parent = nullptr);
    ~MarkPulse() override;

    void classBegin() override {}
    void componentComplete() override;

    Pace pace() const { return pace_; }
    void setPace(Pace pace);
    bool active() const { return active_; }
    void setActive(bool active);
    double opacity() const;

  signals:
    void paceChanged();
    void activeChanged();
    void opacityChanged();

  private:
    BlinkTicker::Pace tickerPace() const;
    // Watches the ticker exactly while active.
    void follow(bool watching);

    Pace pace_ = Status;
    bool active_ = false;
    bool watching_ = false;
    QPointer<BlinkTicker> ticker_;
};

} // namespace kestrune
