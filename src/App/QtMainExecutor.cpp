/*
 * Queues work on the receiver's thread, so `post` returns before the work runs, even when called
 * on that thread.
 */
#include "App/QtMainExecutor.hpp"

#include <QMetaObject>

namespace kestrune {

QtMainExecutor::QtMainExecutor(QObject* receiver) : receiver_(receiver) {}

void QtMainExecutor::post(std::function<void()> work) {
    if (QObject* receiver = receiver_.data())
        QMetaObject::invokeMethod(receiver, std::move(work), Qt::QueuedConnection);
}

} // namespace kestrune
