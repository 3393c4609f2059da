#pragma once

#include "App/ApplicationEventFilter.hpp"

namespace kestrune {

// Return and Enter (the keypad's too) press the focused button as Space does, in every window of the
// application: Qt Quick's buttons take Space alone, so a plain Return passed them by to whatever
// held it further up (a sheet's default answer, a dialog's accept). A closed combo box opens on it
// as on Space. With a modifier the key stays another command's; an item that is no button, or a
// choice (check box, switch, option row, tab), keeps it. A menu's item, checkable or not, is chosen.
class ReturnPressesButtons : public ApplicationEventFilter {
    Q_OBJECT

  public:
    using ApplicationEventFilter::ApplicationEventFilter;

    // Once per application; later calls do nothing.
    static void install() { installOnce<ReturnPressesButtons>(); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace kestrune
