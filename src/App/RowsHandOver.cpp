/*
 * Carries row lists from the announcing thread to the model's thread, keeping only the newest:
 * three announcements before the event loop runs end in one `applyRows` with the third list.
 */
#include "App/RowsHandOver.hpp"

#include "App/AppModel.hpp"

#include <utility>

namespace kestrune {

void RowsHandOver::attach(AppModel* model) {
    std::lock_guard lock(mutex_);
    model_ = model;
}

void RowsHandOver::announce(const RowsAnnouncement& announcement) {
    std::lock_guard lock(mutex_);
    if (!model_) {
        return;
    }
    // A pending list means its hand-over is posted already and will take this one instead.
    const bool posted = pending_.has_value();
    pending_ = announcement.rows;
    if (!posted) {
        // The captured shared pointer keeps this object alive until the queued call has run.
        QMetaObject::invokeMethod(
            model_, [self = shared_from_this()] { self->handOver(); }, Qt::QueuedConnection);
    }
}

void RowsHandOver::handOver() {
    std::optional<std::vector<DashboardRow>> rows;
    AppModel* model = nullptr;
    {
        // The lock covers only the exchange, so `applyRows` can't hold up an announcing thread;
        // emptying `pending_` lets the next announcement post again.
        std::lock_guard lock(mutex_);
        rows = std::exchange(pending_, std::nullopt);
        model = model_;
    }
    if (rows && model) {
        model->applyRows(*rows);
    }
}

} // namespace kestrune
