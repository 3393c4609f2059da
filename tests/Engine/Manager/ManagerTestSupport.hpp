#pragma once

#include "Engine/Manager/SessionManager.hpp"
#include "Engine/Session/SessionTestSupport.hpp"
#include "Support/Json.hpp"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestrune::testkit {

// A temporary agent home with a session manager over its services. Index writes and each session's
// follow-up work wait until the test pumps them; a session made without a folder lands in the
// workspace.
struct ManagerHome : SessionHome {
    std::shared_ptr<ManualExecutor> indexWrites = std::make_shared<ManualExecutor>();
    std::atomic<int> attached{0};
    std::atomic<int> detached{0};
    // Runs inside each attach; set it before the opens it is meant for start.
    std::function<void(SessionActor&)> onAttach;
    SessionManager manager{services, managerOptions()};

    SessionManager::Options managerOptions() {
        SessionManager::Options options;
        options.indexWrites = indexWrites;
        options.sessionFollowUps = followUps;
        options.currentDirectory = [this] { return workspace; };
        options.attachActor = [this](SessionActor& actor) {
            ++attached;
            if (onAttach)
                onAttach(actor);
        };
        options.detachActor = [this](SessionActor&) { ++detached; };
        return options;
    }

    // A stored session with the given dates and flags, written as the store writes it.
    SessionSummary storedSession(const std::string& id, Date lastActive, bool pinned = false,
                                 const std::string& cwd = {}) {
        SessionSummary summary =
            services.sessions().createSession(cwd.empty() ? workspace : cwd, "zori-4", id);
        summary.updatedAt = lastActive;
        summary.lastActiveAt = lastActive;
        summary.pinned = pinned;
        services.sessions().saveSummary(summary);
        return summary;
    }

    // Many stored sessions "<prefix><n>", one minute apart from `first` on; written plainly (no
    // sync to disk), as only their number matters.
    void storedSessions(const std::string& prefix, int count, Date first) {
        for (int i = 0; i < count; ++i) {
            const Date date = first + std::chrono::minutes(i);
            SessionSummary summary({prefix + std::to_string(i), workspace}, "zori-4", date, date);
            const std::filesystem::path folder = folderOf(summary.info.id);
            std::filesystem::create_directories(folder);
            std::ofstream(folder / "summary.json") << encodeJsonPretty(toJson(summary));
        }
    }

    std::filesystem::path folderOf(const std::string& id, const std::string& cwd = {}) const {
        return services.paths().sessionDirectory(cwd.empty() ? workspace : cwd, id);
    }

    // A fresh group folder in the trash, and the destination of `id` inside it.
    std::filesystem::path trashDestination(const std::string& id) {
        return SessionDeleteTrash::itemURL(services.paths(),
                                           SessionDeleteTrash::makeGroupFolder(services.paths()), id);
    }
};

inline std::vector<std::string> rowIdsOf(const std::vector<DashboardRow>& rows) {
    std::vector<std::string> ids;
    for (const DashboardRow& row : rows)
        ids.push_back(row.id);
    return ids;
}

inline std::string userHistoryLine(const std::string& text) {
    return Json{{"type", "user"}, {"content", Json::array({Json{{"type", "text"}, {"text", text}}})}}.dump();
}

} // namespace kestrune::testkit
