#pragma once

#include <QCoreApplication>
#include <QObject>

namespace kestrune {

// An event filter over every object of the application, made with the application as its parent.
class ApplicationEventFilter : public QObject {
  protected:
    using QObject::QObject;

    // Installs one `Filter` on the application: later calls, and calls before there is an
    // application, do nothing.
    template <class Filter> static void installOnce() {
        QCoreApplication* application = QCoreApplication::instance();
        if (application == nullptr ||
            application->findChild<Filter*>(QString(), Qt::FindDirectChildrenOnly) != nullptr) {
            return;
        }
        application->installEventFilter(new Filter(application));
    }
};

} // namespace kestrune
