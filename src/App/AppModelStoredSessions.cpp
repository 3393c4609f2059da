// The stored sessions beyond the listed rows: found for the sidebar's search, and counted.
#include "App/AppModel.hpp"

#include "Engine/Manager/SessionManager.hpp"

namespace kestrune {

namespace {

// Filters the stored sessions in one offMain job and hands the remaining rows to done once the job
// has been awaited. The predicate is moved into that job and runs there, so it must not depend on
// state owned by the GUI thread. The manager is captured by reference and has to outlive the
// search.
AppFlow findStoredSessionsFlow(AppModel* model, const AppExecutors& executors, SessionManager& sessions,
                               std::function<bool(const DashboardRow&)> matches,
                               std::function<void(std::vector<DashboardRow>)> done) {
    auto search = offMain(executors, model, [&sessions, matches = std::move(matches)] {
        std::vector<DashboardRow> rows = sessions.storedRows();
        std::erase_if(rows, [&](const DashboardRow& row) { return !matches(row); });
        return rows;
    });
    std::vector<DashboardRow> found = co_await search;
    done(std::move(found));
}

} // namespace

void AppModel::findStoredSessions(std::function<bool(const DashboardRow&)> matches,
                                  std::function<void(std::vector<DashboardRow>)> done) {
    // The rows arrive only through done, as an empty vector when nothing matches.
    findStoredSessionsFlow(this, services_.executors, services_.sessions, std::move(matches),
                           std::move(done));
}

std::size_t AppModel::storedSessionCount() const {
    return services_.sessions.storedSessionCount();
}

} // namespace kestrune
