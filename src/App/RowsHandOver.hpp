#pragma once

#include "Engine/Manager/SessionRows.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kestrune {

class AppModel;

// Hands the rows the session manager announces, on the thread that read them, to the app model on
// the GUI thread while the model lives. Each announcement holds every row, so only the latest one
// not yet handed over matters: the GUI thread takes it at its next turn, or at once through
// `handOver` (before the window's content is built, so rows read while the window loaded are in
// its first frame).
class RowsHandOver : public std::enable_shared_from_this<RowsHandOver> {
  public:
    void attach(AppModel* model);
    // On any thread.
    void announce(const RowsAnnouncement& announcement);
    // On the GUI thread: gives the model the rows announced since the last hand-over, if any.
    void handOver();

  private:
    std::mutex mutex_;
    AppModel* model_ = nullptr;
    std::optional<std::vector<DashboardRow>> pending_;
};

} // namespace kestrune
