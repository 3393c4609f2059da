/*
 * Keeps sessions on disk as project folder, session folder and the files within: a summary, a chat
 * history and an updates file. Public operations take the mutex, which also guards the decoded
 * summaries, and the helpers they call take none, so a helper that reaches those summaries needs
 * the lock held. A listing runs from summaryFiles, which finds candidate paths, to
 * newestSummaries, which picks what to read, and to summaryAt, which decodes a file just when its
 * identity changed and falls back on a repair from the chat history. Histories are appended to,
 * replaced whole or set aside, and folder moves go through SessionDeleteTrash::moveItem.
 */
#include "Storage/SessionStore.hpp"

#include "Model/Configuration/ZoriPaths.hpp"
#include "Model/Records/DecodeError.hpp"
#include "Storage/ChatHistory.hpp"
#include "Storage/SessionDeleteTrash.hpp"
#include "Storage/SessionManagerError.hpp"
#include "Storage/SessionSummaryReader.hpp"
#include "Storage/SessionSummaryRepair.hpp"
#include "Storage/StagedMove.hpp"
#include "Support/FileDescriptor.hpp"
#include "Support/Files.hpp"
#include "Support/Log.hpp"
#include "Support/Text.hpp"
#include "Support/Uuid.hpp"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <queue>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    // Steps with increment(error) because the plain ++ of a range loop would throw on a read
    // failure.
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error)
            return std::nullopt;
        if (!isHidden(it->path()))
            entries.push_back(it->path());
    }
    // A failed increment turns the iterator into the end one, so the loop stops as if it were done
    // and the failure shows just here.
    if (error)
        return std::nullopt;
    return entries;
}

// A hint from the directory entry alone; summaryFiles settles the question for projects by opening
// them with O_DIRECTORY.
struct FolderEntry {
    std::string name;
    // A folder, a symbolic link or of a type the file system does not tell.
    bool mayBeFolder = false;
};

// The non-hidden entries of an open folder, read with readdir so that none costs a stat. Takes
// nothing from `fd` (the caller closes it).
std::optional<std::vector<FolderEntry>> visibleFolderEntries(int fd) {
    // closedir closes the descriptor it was given, so it gets a duplicate. The duplicate shares
    // its read position with `fd`, so a second listing of the same `fd` would start where this one
    // ended.
    const int own = ::dup(fd);
    DIR* dir = own < 0 ? nullptr : ::fdopendir(own);
    if (!dir) {
        // fdopendir takes over the descriptor just when it succeeds; after a failure it still has
        // to be closed here.
        if (own >= 0)
            ::close(own);
        return std::nullopt;
    }
    std::vector<FolderEntry> entries;
    // readdir returns null both at the end and on an error, and errno alone tells them apart, so
    // it has to be 0 beforehand.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.')
            entries.push_back({entry->d_name, entry->d_type == DT_DIR || entry->d_type == DT_LNK ||
                                                  entry->d_type == DT_UNKNOWN});
    }
    // Taken before closedir, which may change errno itself.
    const bool failed = errno != 0;
    ::closedir(dir);
    if (failed)
        return std::nullopt;
    return entries;
}

// The one key by which listings order sessions; a summary without lastActiveAt counts by its last
// update.
Date activityTime(const SessionSummary& summary) {
    return summary.lastActiveAt.value_or(summary.updatedAt);
}

// A folder without a readable summary may still hold a history, which createSession must not wipe.
void writeEmptyFileIfMissing(const fs::path& file) {
    if (!fs::exists(file))
        writeFileAtomically(file, "");
}

} // namespace

SessionStore::SessionStore(DefaultModelId defaultModelId, ZoriPaths paths)
    : defaultModelId_(std::move(defaultModelId)), paths_(std::move(paths)) {}

// Device, inode, time and size together tell one state of a file from another: a replaced file
// usually has another inode, one changed in place another time or size. Seconds are widened to 64
// bits before the multiplication, so 5 s and 7 ns give 5,000,000,007.
SessionStore::FileIdentity SessionStore::FileIdentity::of(const struct stat& info) {
    return FileIdentity{
        .device = static_cast<std::uint64_t>(info.st_dev),
        .inode = static_cast<std::uint64_t>(info.st_ino),
        .modifiedNs = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
        .size = static_cast<std::int64_t>(info.st_size),
    };
}

// Rounds down rather than towards zero, so 1,999,999 ns gives 1 ms and a time just before 1970
// gives -1 ms, not 0.
Date SessionStore::FileIdentity::modified() const {
    return Date{std::chrono::floor<std::chrono::milliseconds>(std::chrono::nanoseconds{modifiedNs})};
}

// The key is the path below the sessions folder, the form summaryFiles builds, so lookups and
// listings share one decoded copy. The result is a copy and may be kept after the lock is
// released.
std::optional<SessionSummary> SessionStore::readSummary(const fs::path& file) const {
    return summaryAt(AT_FDCWD, file.c_str(), file.lexically_relative(paths_.sessionsDirectory()).string());
}

// Returns a reference into `decoded_`, or to a static empty value. It holds while the lock is held
// and the entry is not erased, so callers copy what they want to keep.
const std::optional<SessionSummary>& SessionStore::summaryAt(int folderFd, const char* relative,
                                                             const std::string& key) const {
    static const std::optional<SessionSummary> none;
    FileDescriptor file(::openat(folderFd, relative, O_RDONLY | O_CLOEXEC));
    struct stat info {};
    // A file that is gone, cannot be opened or is not a regular file also loses its decoded copy,
    // so a stale summary is not served later.
    if (!file.isOpen() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        decoded_.erase(key);
        return none;
    }
    // The identity and the bytes of one open file: a file replaced since is another file.
    auto& known = decoded_[key];
    const FileIdentity identity = FileIdentity::of(info);
    if (!(known.identity == identity)) {
        // The identity is recorded whatever decoding gives, so a file that yields nothing is not
        // decoded again until it changes. After a repair it is still that of the damaged file;
        // once the new file is in place, the next call sees another identity and decodes that one.
        known.identity = identity;
        known.summary = decodeSummary(file.get(), info.st_size);
        if (!known.summary)
            known.summary = repairedSummary(paths_.sessionsDirectory() / key);
    }
    return known.summary;
}

// Reads from the descriptor whose identity was taken, not from the path, so bytes and identity
// belong to the same file even when the path is replaced meanwhile.
std::optional<SessionSummary> SessionStore::decodeSummary(int fd, std::int64_t size) const {
    try {
        // Repeats a read that a signal interrupted, so the loops below see data, the end (0) or a
        // real error (-1).
        const auto readSome = [fd](char* into, std::size_t room) {
            ssize_t n = 0;
            do
                n = ::read(fd, into, room);
            while (n < 0 && errno == EINTR);
            return n;
        };
        // The size the file had when it was opened, in one buffer; then whatever it grew by since.
        std::string text(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)), '\0');
        std::size_t filled = 0;
        // One read may give less than asked for, so the loop goes on until the buffer is full.
        while (filled < text.size()) {
            const ssize_t n = readSome(text.data() + filled, text.size() - filled);
            if (n < 0)
                return std::nullopt;
            // The file has shrunk since its size was taken. With 500 bytes expected and 300 read,
            // the text is cut to 300, which also ends the loop.
            if (n == 0)
                text.resize(filled);
            filled += static_cast<std::size_t>(n);
        }
        // For a file that did not grow, the first read here returns 0 and the loop body is not
        // entered.
        char more[4096];
        for (ssize_t n = readSome(more, sizeof more); n != 0; n = readSome(more, sizeof more)) {
            if (n < 0)
                return std::nullopt;
            text.append(more, static_cast<std::size_t>(n));
        }
        return readSessionSummary(text, defaultModelId_);
    } catch (const std::exception&) {
        // Text that does not decode counts as no summary, which sends summaryAt to the repair.
        return std::nullopt;
    }
}

// Rebuilds the summary from the chat history in the same folder and tries to put it in place of
// the damaged file. A failed write is logged, and the summary is returned all the same; nullopt
// means that the history gave none.
std::optional<SessionSummary> SessionStore::repairedSummary(const fs::path& damagedFile) const {
    const fs::path folder = damagedFile.parent_path();
    std::optional<SessionSummary> summary = SessionSummaryRepair::fromHistory(folder, defaultModelId_());
    if (!summary)
        return std::nullopt;
    try {
        SessionSummaryRepair::replaceDamaged(folder, *summary);
        logError("summary of session " + summary->info.id +
                     " could not be read and was made again from its chat history; the damaged one is kept "
                     "beside it in " +
                     folder.string(),
                 "storage");
    } catch (const std::exception& error) {
        // Listed all the same: the history is what holds the user's work.
        logError("summary of session " + summary->info.id +
                     " made again from its chat history but not written: " + error.what(),
                 "storage");
    }
    return summary;
}

// Drops the extent, so a caller that must know whether sessions were left out needs listSummaries.
std::vector<SessionSummary> SessionStore::listAllSummaries(std::size_t maximumCount) const {
    return listSummaries(maximumCount).summaries;
}

// The extent says how far the list can be relied on: `partial` when a folder could not be read or
// the listing was stopped, `cut` when the limit left sessions out.
SessionStore::SummaryListing SessionStore::listSummaries(std::size_t maximumCount,
                                                         std::stop_token stop) const {
    std::lock_guard lock(mutex_);
    SummaryListing listing;
    FileDescriptor sessionsFd(::open(paths_.sessionsDirectory().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!sessionsFd.isOpen()) {
        // No sessions folder means no sessions; any other failure hides sessions that may well exist.
        listing.extent = errno == ENOENT ? ListingExtent::whole : ListingExtent::partial;
        return listing;
    }
    std::optional<std::vector<SummaryFile>> files = summaryFiles(sessionsFd.get(), stop);
    if (!files) {
        listing.extent = ListingExtent::partial;
        return listing;
    }
    // summaryFiles leaves a marker for a project it could not read. It lowers the extent here and
    // is then dropped, so that it is neither counted nor opened as a summary.
    if (std::ranges::any_of(*files, [](const SummaryFile& file) { return file.folderUnreadable; })) {
        listing.extent = ListingExtent::partial;
        std::erase_if(*files, [](const SummaryFile& file) { return file.folderUnreadable; });
    }
    // Counts candidate folders before a summary is opened, so it can exceed the number of sessions
    // that can be listed.
    listing.storedCount = files->size();
    // Summaries of sessions gone since are forgotten; a partial listing cannot tell which those are.
    if (listing.extent != ListingExtent::partial && !decoded_.empty()) {
        // Entries for files found now get this listing's number, and those left with an older one
        // are erased. This has to happen before newestSummaries hands out pointers into the same
        // map.
        const std::uint64_t listed = ++listings_;
        for (const SummaryFile& file : *files) {
            if (const auto known = decoded_.find(file.relative); known != decoded_.end())
                known->second.listedIn = listed;
        }
        std::erase_if(decoded_, [&](const auto& entry) { return entry.second.listedIn != listed; });
    }
    // Pointers into the decoded summaries (stable while the lock is held): only those listed are copied.
    bool everyFileRead = true;
    std::vector<const SessionSummary*> found =
        newestSummaries(sessionsFd.get(), *files, maximumCount, everyFileRead, stop);
    // More than `maximumCount` can come back when file times proved unreliable and reading went
    // on; with 10 wanted and 12 found, the two least recently active are dropped.
    if (found.size() > maximumCount || !everyFileRead) {
        found.resize(std::min(found.size(), maximumCount));
        // An extent already lowered to `partial` stays, since `cut` would hide that sessions may
        // be missing for another reason.
        if (listing.extent == ListingExtent::whole)
            listing.extent = stop.stop_requested() ? ListingExtent::partial : ListingExtent::cut;
    }
    listing.summaries.reserve(found.size());
    for (const SessionSummary* summary : found)
        listing.summaries.push_back(*summary);
    return listing;
}

// Goes two levels down, project and session, and builds the summary's path without checking that
// the file exists; summaryAt finds that out. Returns nullopt when the sessions folder cannot be
// read or a stop was asked.
std::optional<std::vector<SessionStore::SummaryFile>>
SessionStore::summaryFiles(int sessionsFd, const std::stop_token& stop) const {
    std::optional<std::vector<FolderEntry>> projects = visibleFolderEntries(sessionsFd);
    if (!projects)
        return std::nullopt;
    std::vector<SummaryFile> files;
    for (const FolderEntry& project : *projects) {
        if (stop.stop_requested())
            return std::nullopt;
        if (!project.mayBeFolder)
            continue;
        // Opened relative to the sessions folder's descriptor, so the whole walk stays in the
        // folder opened at the start. A link to a folder is followed, and a link to a file fails
        // with ENOTDIR.
        FileDescriptor projectFd(
            ::openat(sessionsFd, project.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!projectFd.isOpen()) {
            // Not a folder, or gone since, is no failure; a folder that cannot be read hides its sessions.
            if (errno != ENOTDIR && errno != ENOENT)
                files.push_back(SummaryFile{.folderUnreadable = true});
            continue;
        }
        std::optional<std::vector<FolderEntry>> entries = visibleFolderEntries(projectFd.get());
        if (!entries) {
            files.push_back(SummaryFile{.folderUnreadable = true});
            continue;
        }
        for (const FolderEntry& session : *entries) {
            if (session.mayBeFolder)
                files.push_back(SummaryFile{.relative = project.name + "/" + session.name + "/" +
                                                        std::string(summaryFileName)});
        }
    }
    return files;
}

// Gives the summaries newest first, possibly more than `maximumCount`, which the caller cuts.
// `everyFileRead` is set to false when a stop or the early end left files unread; otherwise it is
// not touched. Above the limit, `files` is also reordered and gets its times filled in.
std::vector<const SessionSummary*>
SessionStore::newestSummaries(int sessionsFd, std::vector<SummaryFile>& files, std::size_t maximumCount,
                              bool& everyFileRead, const std::stop_token& stop) const {
    std::vector<const SessionSummary*> found;
    const auto newestFirst = [](const SessionSummary* a, const SessionSummary* b) {
        return activityTime(*a) > activityTime(*b);
    };
    // When nothing can be left out, the files are all read anyway, so asking for their times first
    // would be wasted.
    if (files.size() <= maximumCount) {
        for (const SummaryFile& file : files) {
            if (stop.stop_requested()) {
                everyFileRead = false;
                break;
            }
            if (const auto& summary = summaryAt(sessionsFd, file.relative.c_str(), file.relative))
                found.push_back(&*summary);
        }
        // Sessions with equal activity times keep the order in which they were read.
        std::ranges::stable_sort(found, newestFirst);
        return found;
    }
    // A summary is written when its session is active, so no session was active after its summary
    // file was last written: read newest file first, and once `maximumCount` sessions were active
    // after the next file was written, no file left can hold one of the newest. A summary dated after
    // its file (copied in with older dates) means this home does not keep to that, and every file
    // is read.
    for (SummaryFile& file : files) {
        if (stop.stop_requested()) {
            everyFileRead = false;
            return found;
        }
        struct stat info {};
        // A file whose time cannot be read gets the lowest value, so it sorts last and does not
        // hold up the newer ones.
        file.modifiedNs = ::fstatat(sessionsFd, file.relative.c_str(), &info, 0) == 0
                              ? FileIdentity::of(info).modifiedNs
                              : std::numeric_limits<std::int64_t>::min();
    }
    std::ranges::sort(files,
                      [](const SummaryFile& a, const SummaryFile& b) { return a.modifiedNs > b.modifiedNs; });
    // The activity times of the newest sessions read so far, the oldest of them on top.
    std::priority_queue<Date, std::vector<Date>, std::greater<>> newest;
    bool inFileOrder = true;
    for (const SummaryFile& file : files) {
        // The latest activity this file is expected to hold. The same bound, slack included,
        // serves the early end and the check on the order below.
        const Date written = FileIdentity{.modifiedNs = file.modifiedNs}.modified() + writeDateSlack;
        if (stop.stop_requested()) {
            everyFileRead = false;
            break;
        }
        // With 2 wanted and activity times 50 and 40 read, a next file bounded by 30 ends the
        // loop, as 40 is later; a bound of 40 would still be read. The test for 0 comes before
        // top(), which must not be called on an empty queue.
        if (inFileOrder && newest.size() >= maximumCount && (maximumCount == 0 || newest.top() > written)) {
            everyFileRead = false;
            break;
        }
        const auto& summary = summaryAt(sessionsFd, file.relative.c_str(), file.relative);
        if (!summary)
            continue;
        found.push_back(&*summary);
        const Date active = activityTime(*summary);
        // Once false it stays false, which switches the early end off for the rest of the files.
        inFileOrder = inFileOrder && active <= written;
        newest.push(active);
        // Keeps the queue at the limit by dropping the oldest: with 2 wanted and 50 and 40 held,
        // adding 45 removes 40, and the top becomes 45.
        if (newest.size() > maximumCount)
            newest.pop();
    }
    std::ranges::stable_sort(found, newestFirst);
    return found;
}

// Reads the file past the decoded copies and without a repair: a missing or damaged summary
// throws, where a listing would leave it out or rebuild it.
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
    // Checked first because the id becomes part of a path below.
    if (!ZoriPaths::isValidSessionId(sessionId))
        return std::nullopt;
    // Session folders are named by the lower-case id, as sessionDirectory names them.
    std::string folderName = lowercased(sessionId);
    std::lock_guard lock(mutex_);
    auto projects = visibleEntries(paths_.sessionsDirectory());
    if (!projects)
        return std::nullopt;
    // The project is not known, so the id is tried in one project after another, and the first
    // readable summary wins.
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
    // An id of nothing but blanks counts as none and gets a new UUID, while " AB12 " becomes
    // "ab12".
    std::string id = sessionId ? lowercased(trimmed(*sessionId)) : std::string();
    if (id.empty())
        id = makeLowercaseUuid();
    fs::path folder = paths_.sessionDirectory(cwd, id);
    // An existing session is returned as stored; `modelId` does not change it.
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

// Takes no lock, which lets SessionFork write a summary without a store. It makes the folder when
// that is missing.
void SessionStore::writeSummaryFile(const fs::path& sessionFolder, const SessionSummary& summary) {
    fs::create_directories(sessionFolder);
    writeFileAtomically(sessionFolder / summaryFileName, encodeJsonPretty(toJson(summary)));
}

// The decoded copy is left alone: the written file has a new identity, so the next lookup decodes
// it again.
void SessionStore::saveSummary(const SessionSummary& summary) {
    std::lock_guard lock(mutex_);
    writeSummaryFile(paths_.sessionDirectory(summary.info.cwd, summary.info.id), summary);
}

// A folder that is already gone is no error. Whatever stands at the destination is replaced, and
// the project folder goes too once no session is left in it.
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
    // Checked before the move, because moveItem clears its destination first, and a missing source
    // would then cost the folder standing there.
    if (!fs::exists(source))
        throw SessionManagerError(SessionManagerError::Kind::notFound);
    SessionDeleteTrash::moveItem(source, folder);
}

// Removes the folder for good, without a stay in the trash.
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
    // A folder that cannot be listed is treated as not empty and left alone.
    if (!entries || !entries->empty())
        return;
    // The hidden entries go one by one and the folder only when that left it empty, so a session folder
    // made in the meantime (a fork writes without this store) is never taken along.
    std::error_code error;
    // Collected first and removed afterwards, so that nothing is deleted before the whole folder
    // has been searched for an interrupted move, and the iterator does not walk a folder that is
    // changing.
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

// The record is encoded before the lock is taken, which appendHistoryLine does itself.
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

// Replaces the whole file in one step. A missing folder is an error, so a rewrite does not bring
// back a removed session.
void SessionStore::rewriteHistory(const std::vector<ConversationMessage>& messages,
                                  const std::string& sessionId, const std::string& cwd) {
    std::lock_guard lock(mutex_);
    fs::path folder = paths_.sessionDirectory(cwd, sessionId);
    if (!fs::is_directory(folder))
        throw fs::filesystem_error("Session folder is missing", folder,
                                   std::make_error_code(std::errc::no_such_file_or_directory));
    writeFileAtomically(folder / ChatHistory::fileName, ChatHistory::encodeRewrite(messages));
}

// nullopt means that there was no history, that it could not be read, or that cutAtPrompt found no
// cut. Otherwise the result holds the cut, and `rewritten` tells whether the file was changed to
// match.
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
        // Set before the write, so that a write that throws still hands back the cut, with
        // `rewritten` false.
        result = HistoryCut{std::move(*cut), false};
        writeFileAtomically(file, result->cut.kept);
        result->rewritten = true;
    } catch (const std::exception&) {
        // Unreadable or unwritable: the file keeps its lines; the caller learns it from the result.
    }
    return result;
}

// Sets the present history aside in the earlier-conversations folder and starts a new file with
// `firstLine`. Without a present history, just the new file is begun.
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
        // The first file gets the plain stamp, a second one of the same time "-2", a third "-3".
        for (int n = 2; fs::exists(kept); ++n)
            kept = earlier / (stamp + "-" + std::to_string(n) + ".jsonl");
        // The old file has to be out of the way before the append below, or the first line would
        // end up at its end.
        fs::rename(history, kept);
    }
    appendLine(history, encodeJsonLine(firstLine), false);
}

// Returns the messages alone; the cards built along with them are dropped.
std::vector<ConversationMessage> SessionStore::loadHistory(const std::string& sessionId,
                                                           const std::string& cwd) const {
    return loadHistoryWithCards(sessionId, cwd, currentDate()).messages;
}

// An id that cannot name a session folder gives empty contents; other exceptions reach the caller.
ChatHistory::Contents SessionStore::loadHistoryWithCards(const std::string& sessionId, const std::string& cwd,
                                                         Date loadedAt) const {
    std::lock_guard lock(mutex_);
    try {
        return ChatHistory::loadWithCards(paths_.sessionDirectory(cwd, sessionId) / ChatHistory::fileName,
                                          loadedAt);
    } catch (const InvalidSessionIdError&) {
        return {};
    }
}

} // namespace kestrune
