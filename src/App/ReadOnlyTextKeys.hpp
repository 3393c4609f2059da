#pragma once

#include "App/ApplicationEventFilter.hpp"

namespace kestrune {

// A read-only text that took the focus from a click (an answer's prose, a code block, a table cell,
// a prompt) claims every key pressed while it holds it: Qt Quick's TextEdit accepts each shortcut
// override, read-only or not, so no shortcut of the window or the application ran until another item
// was clicked. Application-wide, this lets such a text claim only the keys it uses, Copy and Select
// All; every other key goes on to the shortcuts.
class ReadOnlyTextKeys : public ApplicationEventFilter {
    Q_OBJECT

  public:
    using ApplicationEventFilter::ApplicationEventFilter;

    // Once per application; later calls do nothing.
    static void install() { installOnce<ReadOnlyTextKeys>(); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace kestrune
