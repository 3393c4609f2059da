#pragma once

#include "Support/Executor.hpp"

#include <QObject>
#include <QPointer>

namespace kestrune {

// Runs posted work on the GUI thread, in posting order, from the event loop. Work posted after the
// receiver is gone is dropped.
class QtMainExecutor : public Executor {
  public:
    explicit QtMainExecutor(QObject* receiver);
    void post(std::function<void()> work) override;

  private:
    QPointer<QObject> receiver_;
};

} // namespace kestrune
