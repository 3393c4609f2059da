#pragma once

#include "Model/Configuration/ZoriPaths.hpp"
#include "Model/Records/ConversationMessage.hpp"
#include "Model/Records/SessionSummary.hpp"
#include "Storage/ChatHistory.hpp"
#include "Storage/ListingExtent.hpp"
#include "Support/Json.hpp"

#include <sys/stat.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kestrune {

// The sessions on disk: `<agent home>/sessions/<project key>/<session id>/` with summary.json, the chat
// history and an empty update log. The folders are the state; the store only serialises access to them.
// Session ids are checked before they become path components (InvalidSessionIdError otherwise).
class SessionStore {
  public:
    // The model id a summary without one falls back to (the catalogue's default).
    using DefaultModelId = std::function<std::string()>;

    struct SummaryListing {
        // Most recently active first.
        std::vector<SessionSummary> summaries;
        // Partial when a folder could not be read, cut when the maximum left sessions out: either way
        // sessions may exist that the listing does not show.
        ListingExtent extent = ListingExtent::whole;
        // The session folders found, listed or not (some may hold no readable summary).
        std::size_t storedCount = 0;
    };

    explicit SessionStore(DefaultModelId defaultModelId, ZoriPaths paths = ZoriPaths::fromEnvironment());

    const ZoriPaths& paths() const { return paths_; }

    std::vector<SessionSummary> listAllSummaries(std::size_t maximumCount) const;
    // Once `stop` is asked it reads no further folder or file and returns what it had, as partial: a
    // listing of 100,000 sessions takes seconds, and a program that quits does not wait for it.
    SummaryListing listSummaries(std::size_t maximumCount, std::stop_token stop = {}) const;
    // Throws the read or decoding error.
    SessionSummary loadSummary(const std::string& sessionId, const std::string& cwd) const;
    std::optional<SessionSummary> findSummary(const std::string& sessionId) const;
    // Creates the folder and its files, or returns the valid summary already there. A given id is trimmed
    // and lower-cased; an empty one counts as none.
    SessionSummary createSession(const std::string& cwd, const std::string& modelId,
                                 std::optional<std::string> sessionId = std::nullopt);
    void saveSummary(const SessionSummary& summary);
    void moveSessionFolder(const std::string& sessionId, const std::string& cwd,
                           const std::filesystem::path& destination);
    // Throws SessionManagerError notFound when the source is gone.
    void restoreSessionFolder(const std::string& sessionId, const std::string& cwd,
                              const std::filesystem::path& source);
    void deleteSessionFolder(const std::string& sessionId, const std::string& cwd);

    void appendHistoryRecord(const Json& object, const std::string& sessionId, const std::string& cwd);
    void appendHistoryLine(std::string_view line, const std::string& sessionId, const std::string& cwd);
    void rewriteHistory(const std::vector<ConversationMessage>& messages, const std::string& sessionId,
                        const std::string& cwd);
    // Cuts the chat history at prompt `promptIndex` (ChatHistory::cutAtPrompt): the lines before it stay
    // byte for byte, whatever the conversation in memory was compacted to. None, and the file
    // untouched, when it holds no such prompt or cannot be read. `rewritten` is false when the cut
    // could not be written (the file then keeps every line).
    struct HistoryCut {
        ChatHistory::PromptCut cut;
        bool rewritten = false;
    };
    std::optional<HistoryCut> cutHistoryAtPrompt(const std::string& sessionId, const std::string& cwd,
                                                 std::int64_t promptIndex, bool keepPrompt);
    // Never fails: unreadable lines are skipped, an unreadable file is an empty history.
    std::vector<ConversationMessage> loadHistory(const std::string& sessionId, const std::string& cwd) const;
    // The same, with the cards of the history's "card" lines; lines without "at" are dated `loadedAt`.
    ChatHistory::Contents loadHistoryWithCards(const std::string& sessionId, const std::string& cwd,
                                               Date loadedAt) const;
    // A new conversation in the same session: the chat history so far moves to
    // `conversations/<date>.jsonl` in the session folder (kept, never loaded again), and a new history
    // begins with `firstLine`, so a reload sees only the new conversation. Never recreates a removed
    // session folder; throws the file error.
    static constexpr std::string_view earlierConversationsFolder = "conversations";
    void startNewHistory(const Json& firstLine, const std::string& sessionId, const std::string& cwd,
                         Date now);

    // Removes a project folder that holds nothing but hidden entries; every failure is ignored.
    static void removeFolderIfEmpty(const std::filesystem::path& folder);

    // Writes summary.json of the summary's own session; shared with the fork.
    static void writeSummaryFile(const std::filesystem::path& sessionFolder, const SessionSummary& summary);

  private:
    // What tells one version of a file from another: writers replace summaries atomically (a new
    // inode), so an unchanged identity means unchanged bytes.
    struct FileIdentity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t modifiedNs = 0;
        std::int64_t size = 0;

        static FileIdentity of(const struct stat& info);
        Date modified() const;
        bool operator==(const FileIdentity&) const = default;
    };
    // A summary file as last decoded (nullopt: it did not decode), under the identity of the file it
    // was read from, so a listing decodes only the summaries that changed since the last one.
    struct DecodedSummary {
        FileIdentity identity;
        std::optional<SessionSummary> summary;
        // The last listing that found the file.
        std::uint64_t listedIn = 0;
    };
    // A summary file a listing found, by its path from the sessions folder, or a project folder it
    // could not read.
    struct SummaryFile {
        std::string relative;
        std::int64_t modifiedNs = 0;
        bool folderUnreadable = false;
    };
    // How much earlier than the session's own last activity a file system may date the write that
    // recorded it (coarse file times).
    static constexpr std::chrono::seconds writeDateSlack{2};

    // Under the lock.
    std::optional<SessionSummary> readSummary(const std::filesystem::path& file) const;
    // The summary at `relative` from the folder `folderFd`, kept under `key` (its path from the
    // sessions folder) and decoded again only when the file changed.
    const std::optional<SessionSummary>& summaryAt(int folderFd, const char* relative,
                                                   const std::string& key) const;
    std::optional<SessionSummary> decodeSummary(int fd, std::int64_t size) const;
    // The summary of the session whose summary file `damagedFile` did not decode, made again from its
    // chat history and written in its place (SessionSummaryRepair); none when the history cannot tell.
    std::optional<SessionSummary> repairedSummary(const std::filesystem::path& damagedFile) const;
    // Every session's summary file under the sessions folder, unread; nullopt when that folder cannot
    // be listed or `stop` was asked.
    std::optional<std::vector<SummaryFile>> summaryFiles(int sessionsFd, const std::stop_token& stop) const;
    // The summaries of `files` that decode, most recently active first, at least the `maximumCount`
    // most recent when there are more; `everyFileRead` is false when files that cannot hold one of
    // those were left unread (or `stop` was asked). Reorders `files`.
    std::vector<const SessionSummary*> newestSummaries(int sessionsFd, std::vector<SummaryFile>& files,
                                                       std::size_t maximumCount, bool& everyFileRead,
                                                       const std::stop_token& stop) const;

    DefaultModelId defaultModelId_;
    const ZoriPaths paths_;
    mutable std::mutex mutex_;
    // By the file's path from the sessions folder.
    mutable std::unordered_map<std::string, DecodedSummary> decoded_;
    mutable std::uint64_t listings_ = 0;
};

} // namespace kestrune
