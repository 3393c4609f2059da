#pragma once

#include <QAbstractAnimation>
#include <QCoreApplication>

namespace kestrune::testkit {

// Runs the program's animations on a clock the test moves: while one of these lives, an animation
// stands still between steps, so its values half-way are there to read on any machine.
class SteppedAnimations : public QAnimationDriver {
  public:
    SteppedAnimations() { install(); }
    ~SteppedAnimations() override { uninstall(); }
    SteppedAnimations(const SteppedAnimations&) = delete;
    SteppedAnimations& operator=(const SteppedAnimations&) = delete;

    // Lets animations that were just started register, then moves the clock on by `ms`.
    void step(qint64 ms) {
        QCoreApplication::processEvents();
        elapsed_ += ms;
        advance();
    }
    qint64 elapsed() const override { return elapsed_; }

  private:
    qint64 elapsed_ = 0;
};

} // namespace kestrune::testkit
