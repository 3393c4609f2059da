#include "Storage/SessionStore.hpp"

#include "Model/Configuration/ZoriPaths.hpp"
#include "Model/Records/DecodeError.hpp"
#include "Storage/ChatHistory.hpp"
#include "Storage/SessionDeleteTrash.hpp"
#include "Storage/SessionManagerError.hpp"
#include "Storage/StagedMove.hpp"
#include "Support/Files.hpp"
#include "Support/Text.hpp"
#include "Support/Uuid.hpp"

#include <algorithm>
#include <unordered_set>

#include <sys/stat.h>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view summaryFileName = "summary.json";
constexpr std::string_view updatesFileName = "updates.jsonl";

bool isHidden(const fs::path& entry) {
    return entry.filename().string().starts_with('.');
}

// The non-hidden entries of a folder; nullopt when the folder cannot be listed, with `missing` telling
// whether it simply does not exist.
std::optional<std::vector<fs::path>> visibleEntries(const fs::path& folder, bool* missing = nullptr) {
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) {
        if (missing)
            *missing = error == std::errc::no_such_file_or_directory;
        return std::nullopt;
    }
    std::vector<fs::path> entries;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error)
            return std::nullopt;
        if (!isHidden(it->path()))
            entries.push_back(it->path());
    }
    if (error)
        return std::nullopt;
    return entries;
}

Date activityTime(const SessionSummary& summary) {
    return summary.lastActiveAt.value_or(summary.updatedAt);
}

void writeEmptyFileIfMissing(const fs::path& file) {
    if (!fs::exists(file))
        writeFileAtomically(file, "");
}

} // namespace

SessionStore::SessionStore(DefaultModelId defaultModelId, ZoriPaths paths)
    : defaultModelId_(std::move(defaultModelId)), paths_(std::move(paths)) {}

std::optional<SessionSummary> SessionStore::readSummary(const fs::path& file) const {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        decoded_.erase(file.string());
        return std::nullopt;
    }
    // Identity first, bytes after: a file replaced in between is decoded again at the next read.
    DecodedSummary identity{
        .device = static_cast<std::uint64_t>(info.st_dev),
        .inode = static_cast<std::uint64_t>(info.st_ino),
        .modifiedNs = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
        .size = static_cast<std::int64_t>(info.st_size),
    };
    auto& known = decoded_[file.string()];
    if (known.device != identity.device || known.inode != identity.inode ||
        known.modifiedNs != identity.modifiedNs || known.size != identity.size) {
        identity.summary = decodeSummary(file);
        known = std::move(identity);
    }
    return known.summary;
}

std::optional<SessionSummary> SessionStore::decodeSummary(const fs::path& file) const {
    try {
        auto text = readFileIfExists(file);
        if (!text)
            return std::nullopt;
        auto json = parseJson(*text);
        if (!json)
            return std::nullopt;
        return SessionSummary::fromJson(*json, defaultModelId_);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::vector<SessionSummary> SessionStore::listAllSummaries(std::size_t maximumCount) const {
    return listSummaries(maximumCount).summaries;
}

SessionStore::SummaryListing SessionStore::listSummaries(std::size_t maximumCount) const {
    std::lock_guard lock(mutex_);
    SummaryListing listing;
    bool missing = false;
    auto projects = visibleEntries(paths_.sessionsDirectory(), &missing);
    if (!projects) {
        // No sessions folder means no sessions; any other failure hides sessions that may well exist.
        listing.extent = missing ? ListingExtent::whole : ListingExtent::partial;
        return listing;
    }
    // Pointers into the decoded summaries (stable while the lock is held): only those listed are copied.
    std::vector<const SessionSummary*> found;
    std::unordered_set<std::string> visited;
    for (const auto& project : *projects) {
        std::error_code error;
        if (!fs::is_directory(project, error))
            continue;
        auto sessions = visibleEntries(project);
        if (!sessions) {
            listing.extent = ListingExtent::partial;
            continue;
        }
        for (const auto& session : *sessions) {
            const fs::path file = session / summaryFileName;
            if (readSummary(file)) {
                found.push_back(&*decoded_.at(file.string()).summary);
                visited.insert(file.string());
            }
        }
    }
    // Summaries of sessions gone since are forgotten; a partial listing cannot tell which those are.
    if (listing.extent != ListingExtent::partial)
        std::erase_if(decoded_, [&](const auto& entry) { return !visited.contains(entry.first); });
    std::stable_sort(found.begin(), found.end(), [](const SessionSummary* a, const SessionSummary* b) {
        return activityTime(*a) > activityTime(*b);
    });
    if (found.size() > maximumCount) {
        found.resize(maximumCount);
        if (listing.extent == ListingExtent::whole)
            listing.extent = ListingExtent::cut;
    }
    listing.summaries.reserve(found.size());
    for (const SessionSummary* summary : found)
        listing.summaries.push_back(*summary);
    return listing;
}

SessionSummary SessionStore::loadSummary(const std::string& sessionId, const std::string& cwd) const {
    std::lock_guard lock(mutex_);
    fs::path file = paths_.sessionDirectory(cwd, sessionId) / summaryFileName;
    auto text = readFileIfExists(file);
    if (!text)
        throw fs::filesystem_error("Cannot read session summary", file,
                                   std::make_error_code(std::errc::no_such_file_or_directory));
    auto json = parseJson(*text);
    if (!json)
        throw DecodeError("The session summary is not valid JSON: " + file.string());
    return SessionSummary::fromJson(*json, defaultModelId_);
}

std::optional<SessionSummary> SessionStore::findSummary(const std::string& sessionId) const {
    if (!ZoriPaths::isValidSessionId(sessionId))
        return std::nullopt;
    // Session folders are named by the lower-case id, as sessionDirectory names them.
    std::string folderName = lowercased(sessionId);
    std::lock_guard lock(mutex_);
    auto projects = visibleEntries(paths_.sessionsDirectory());
    if (!projects)
        return std::nullopt;
    for (const auto& project : *projects) {
        if (auto summary = readSummary(project / folderName / summaryFileName))
            return summary;
    }
    return std::nullopt;
}

SessionSummary SessionStore::createSession(const std::string& cwd, const std::string& modelId,
                                           std::optional<std::string> sessionId) {
    std::lock_guard lock(mutex_);
    paths_.ensureDirectories();
    std::string id = sessionId ? lowercased(trimmed(*sessionId)) : std::string();
    if (id.empty())
        id = makeLowercaseUuid();
    fs::path folder = paths_.sessionDirectory(cwd, id);
    if (auto existing = readSummary(folder / summaryFileName))
        return *existing;

    fs::create_directories(folder);
    Date createdAt = currentDate();
    SessionSummary summary(SessionInfo{id, cwd}, modelId, createdAt, currentDate());
    writeSummaryFile(folder, summary);
    writeEmptyFileIfMissing(folder / ChatHistory::fileName);
    writeEmptyFileIfMissing(folder / updatesFileName);
    return summary;
}

void SessionStore::writeSummaryFile(const fs::path& sessionFolder, const SessionSummary& summary) {
    fs::create_directories(sessionFolder);
    writeFileAtomically(sessionFolder / summaryFileName, encodeJsonPretty(toJson(summary)));
}

void SessionStore::saveSummary(const SessionSummary& summary) {
    std::lock_guard lock(mutex_);
    writeSummaryFile(paths_.sessionDirectory(summary.info.cwd, summary.info.id), summary);
}

void SessionStore::moveSessionFolder(const std::string& sessionId, const std::string& cwd,
                                     const fs::path& destination) {
    std::lock_guard lock(mutex_);
    fs::path folder = paths_.sessionDirectory(cwd, sessionId);
    if (!fs::exists(folder))
        return;
    SessionDeleteTrash::moveItem(folder, destination);
    removeFolderIfEmpty(folder.parent_path());
}

void SessionStore::restoreSessionFolder(const std::string& sessionId, const std::string& cwd,
                                        const fs::path& source) {
    std::lock_guard lock(mutex_);
    fs::path folder = paths_.sessionDirectory(cwd, sessionId);
    if (!fs::exists(source))
        throw SessionManagerError(SessionManagerError::Kind::notFound);
    SessionDeleteTrash::moveItem(source, folder);
}

void SessionStore::deleteSessionFolder(const std::string& sessionId, const std::string& cwd) {
    std::lock_guard lock(mutex_);
    fs::path folder = paths_.sessionDirectory(cwd, sessionId);
    if (!fs::exists(folder))
        return;
    fs::remove_all(folder);
    removeFolderIfEmpty(folder.parent_path());
}

void SessionStore::removeFolderIfEmpty(const fs::path& folder) {
    auto entries = visibleEntries(folder);
    if (!entries || !entries->empty())
        return;
    // The hidden entries go one by one and the folder only when that left it empty, so a session folder
    // made in the meantime (a fork writes without this store) is never taken along.
    std::error_code error;
    std::vector<fs::path> hidden;
    for (fs::directory_iterator it(folder, error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        // A move that could not be finished may hold the only copy of a session.
        if (StagedMove::isInterruptedMoveName(it->path().filename().string()))
            return;
        if (isHidden(it->path()))
            hidden.push_back(it->path());
    }
    std::error_code ignored;
    for (const auto& entry : hidden)
        fs::remove_all(entry, ignored);
    fs::remove(folder, ignored);
}

void SessionStore::appendHistoryRecord(const Json& object, const std::string& sessionId,
                                       const std::string& cwd) {
    appendHistoryLine(encodeJsonLine(object), sessionId, cwd);
}

void SessionStore::appendHistoryLine(std::string_view line, const std::string& sessionId,
                                     const std::string& cwd) {
    std::lock_guard lock(mutex_);
    // Never recreates the folder of a session that was removed meanwhile.
    appendLine(paths_.sessionDirectory(cwd, sessionId) / ChatHistory::fileName, line, false);
}

void SessionStore::rewriteHistory(const std::vector<ConversationMessage>& messages,
                                  const std::string& sessionId, const std::string& cwd) {
    std::lock_guard lock(mutex_);
    fs::path folder = paths_.sessionDirectory(cwd, sessionId);
    if (!fs::is_directory(folder))
        throw fs::filesystem_error("Session folder is missing", folder,
                                   std::make_error_code(std::errc::no_such_file_or_directory));
    writeFileAtomically(folder / ChatHistory::fileName, ChatHistory::encodeRewrite(messages));
}

std::optional<SessionStore::HistoryCut> SessionStore::cutHistoryAtPrompt(const std::string& sessionId,
                                                                         const std::string& cwd,
                                                                         std::int64_t promptIndex,
                                                                         bool keepPrompt) {
    std::lock_guard lock(mutex_);
    std::optional<HistoryCut> result;
    try {
        fs::path file = paths_.sessionDirectory(cwd, sessionId) / ChatHistory::fileName;
        std::optional<std::string> text = readFileIfExists(file);
        std::optional<ChatHistory::PromptCut> cut =
            text ? ChatHistory::cutAtPrompt(*text, promptIndex, keepPrompt) : std::nullopt;
        if (!cut)
            return std::nullopt;
        result = HistoryCut{std::move(*cut), false};
        writeFileAtomically(file, result->cut.kept);
        result->rewritten = true;
    } catch (const std::exception&) {
        // Unreadable or unwritable: the file keeps its lines; the caller learns it from the result.
    }
    return result;
}

void SessionStore::startNewHistory(const Json& firstLine, const std::string& sessionId,
                                   const std::string& cwd, Date now) {
    std::lock_guard lock(mutex_);
    const fs::path folder = paths_.sessionDirectory(cwd, sessionId);
    if (!fs::is_directory(folder))
        throw fs::filesystem_error("Session folder is missing", folder,
                                   std::make_error_code(std::errc::no_such_file_or_directory));
    const fs::path history = folder / ChatHistory::fileName;
    if (fs::exists(history)) {
        const fs::path earlier = folder / earlierConversationsFolder;
        fs::create_directories(earlier);
        // Two new conversations within one millisecond still keep both earlier histories.
        const std::string stamp = replacingAll(formatIsoDate(now), ":", "-");
        fs::path kept = earlier / (stamp + ".jsonl");
        for (int n = 2; fs::exists(kept); ++n)
            kept = earlier / (stamp + "-" + std::to_string(n) + ".jsonl");
        fs::rename(history, kept);
    }
    appendLine(history, encodeJsonLine(firstLine), false);
}

std::vector<ConversationMessage> SessionStore::loadHistory(const std::string& sessionId,
                                                           const std::string& cwd) const {
    std::lock_guard lock(mutex_);
    try {
        return ChatHistory::load(paths_.sessionDirectory(cwd, sessionId) / ChatHistory::fileName);
    } catch (const InvalidSessionIdError&) {
        return {};
    }
}

} // namespace kestrune
