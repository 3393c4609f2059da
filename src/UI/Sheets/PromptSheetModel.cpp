#include "PromptSheetModel.hpp"

namespace kestrune {

void PromptSheetModel::setApp(AppModel* app) {
    if (app_ == app) {
        return;
    }
    disconnect(watching_);
    app_ = app;
    if (app_) {
        watching_ = watch(*app_);
    }
    emit appChanged();
    follow();
}

bool PromptSheetModel::keyTo(const QString& id) {
    if (state_ == State::waiting && !id.isEmpty()) {
        key_ = id;
        state_ = State::open;
        emit openChanged();
        follow();
    }
    return !key_.isEmpty() && key_ == id;
}

// The app no longer shows the sheet's item: it was answered elsewhere, withdrawn or replaced.
void PromptSheetModel::follow() {
    if (state_ == State::open && app_ && shownId(*app_) != key_) {
        finish();
    }
}

void PromptSheetModel::finish() {
    state_ = State::done;
    emit openChanged();
    emit finished();
}

} // namespace kestrune
