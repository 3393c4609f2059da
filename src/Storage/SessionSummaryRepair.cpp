/*
 * Rebuilds a session's summary from its folder path and chat history, and swaps it in for a
 * damaged summary file. The folder's name gives the id and its parent's name the workspace. The
 * history text is then used twice, decoded into messages for the title, dates and counts, and
 * scanned line by line for the model. fromHistory changes nothing on disk, so its result can be
 * checked before replaceDamaged renames the old file and writes the new one. The mark put on a
 * rebuilt title is what markedTitle splits off again.
 */
#include "Storage/SessionSummaryRepair.hpp"

#include "Model/Catalog/ModelCatalog.hpp"
#include "Model/Configuration/ZoriPaths.hpp"
#include "Storage/ChatHistory.hpp"
#include "Storage/SessionStore.hpp"
#include "Support/Dates.hpp"
#include "Support/Files.hpp"
#include "Support/Text.hpp"
#include "Support/UrlEncoding.hpp"

#include <algorithm>
#include <chrono>
#include <ranges>

#include <sys/stat.h>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view summaryName = "summary.json";

// The workspace a project key names, when the key is its whole path and not a shortened one.
std::optional<std::string> workspaceOf(const std::string& projectKey) {
    std::optional<std::string> path = percentDecode(projectKey);
    // The round trip is the test: a decoded path counts only if projectKey turns it back into
    // exactly this key. An embedded NUL is refused because a file call taking a C string would
    // stop there and reach another path.
    if (!path || path->empty() || path->find('\0') != std::string::npos ||
        ZoriPaths::projectKey(*path) != projectKey)
        return std::nullopt;
    return path;
}

Date modifiedDate(const fs::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0)
        return currentDate();
    // Rounds down to whole milliseconds, so 5 s and 1,999,999 ns give 5001 ms.
    return Date{std::chrono::floor<std::chrono::milliseconds>(
        std::chrono::seconds{info.st_mtim.tv_sec} + std::chrono::nanoseconds{info.st_mtim.tv_nsec})};
}

// The id whose display name `name` is: the "zori-" id it was made from, or the name itself.
std::optional<std::string> modelOfDisplayName(std::string_view name) {
    constexpr std::string_view zori = "Zori ";
    std::vector<std::string> candidates;
    // "Zori Fast 2" gives the candidate "zori-fast-2". It is tried before the bare name, and
    // either one is accepted only if displayName maps it back to exactly `name`.
    if (name.starts_with(zori))
        candidates.push_back("zori-" + lowercased(replacingAll(name.substr(zori.size()), " ", "-")));
    candidates.emplace_back(name);
    for (std::string& candidate : candidates)
        if (!candidate.empty() && ModelCatalog::displayName(candidate) == name)
            return std::move(candidate);
    return std::nullopt;
}

// The model the history last used: the one its last answer names, else (a history written before
// answers named theirs) the one its system message introduces.
std::optional<std::string> modelOfHistory(std::string_view text) {
    constexpr std::string_view opening = "You are ";
    constexpr std::string_view closing = " running inside Kestrune";
    std::optional<std::string> introduced;
    std::optional<std::string> answered;
    for (const std::string& line : splitLines(text)) {
        const std::optional<Json> object = parseJson(line);
        // A line that is no JSON object is skipped, so one damaged line does not cost the rest of
        // the history.
        if (!object || !object->is_object())
            continue;
        const std::string type = jsonString(*object, "type");
        if (type == "assistant") {
            // Later answers overwrite earlier ones, while an answer without a model leaves the
            // last known one standing.
            if (std::string model = jsonString(*object, ChatHistory::answeringModelKey); !model.empty())
                answered = std::move(model);
        } else if (type == "system" && !introduced) {
            const std::string content = jsonString(*object, "content");
            const std::size_t begin = content.find(opening);
            const std::size_t end = content.find(closing);
            // In "You are Zori Fast running inside Kestrune" begin is 0 and end is 17, so the 9
            // characters from 8 on are the name. The strict comparison rules out an empty name and
            // keeps the unsigned length from wrapping when the closing words come first.
            if (begin != std::string::npos && end != std::string::npos && begin + opening.size() < end)
                introduced = modelOfDisplayName(
                    std::string_view(content).substr(begin + opening.size(), end - begin - opening.size()));
        }
    }
    return answered ? answered : introduced;
}

} // namespace

SessionSummaryRepair::MarkedTitle SessionSummaryRepair::markedTitle(std::string_view title) {
    // "Fix build (repaired)" has 20 characters, and dropping the mark's 11 leaves "Fix build". A
    // title that is nothing but the mark is kept whole as text.
    if (title.size() > repairedMark.size() && title.ends_with(repairedMark))
        return {std::string(title.substr(0, title.size() - repairedMark.size())),
                trimmedSpaces(repairedMark)};
    return {std::string(title), {}};
}

std::optional<SessionSummary> SessionSummaryRepair::fromHistory(const fs::path& folder,
                                                                const std::string& modelId) {
    const std::string id = folder.filename().string();
    const std::optional<std::string> cwd = workspaceOf(folder.parent_path().filename().string());
    if (!ZoriPaths::isValidSessionId(id) || id != lowercased(id) || !cwd)
        return std::nullopt;
    const fs::path historyFile = folder / ChatHistory::fileName;
    const std::optional<std::string> text = readFileIfExists(historyFile);
    if (!text)
        return std::nullopt;
    const std::vector<ConversationMessage> messages = ChatHistory::decode(*text, modifiedDate(historyFile));
    const auto prompt = std::ranges::find_if(messages, [](const ConversationMessage& message) {
        return message.role == MessageRole::user && !message.isSynthetic;
    });
    if (prompt == messages.end())
        return std::nullopt;
    // The prompt found above proves the list is not empty, which minmax requires. Comparing all
    // dates, not just the first and last, also holds when lines are out of order.
    const auto [earliest, latest] =
        std::ranges::minmax(messages | std::views::transform([](const ConversationMessage& message) {
                                return message.createdAt;
                            }));
    SessionSummary summary(SessionInfo{id, *cwd}, modelOfHistory(*text).value_or(modelId), earliest, latest);
    summary.generatedTitle = SessionSummary::titleFromPrompt(prompt->content) + std::string(repairedMark);
    summary.numMessages = static_cast<std::int64_t>(messages.size());
    // One system message, one assistant answer and two user messages, one of them synthetic, give
    // numMessages 4 and numChatMessages 2.
    summary.numChatMessages = std::ranges::count_if(messages, [](const ConversationMessage& message) {
        return (message.role == MessageRole::user || message.role == MessageRole::assistant) &&
               !message.isSynthetic;
    });
    return summary;
}

void SessionSummaryRepair::replaceDamaged(const fs::path& folder, const SessionSummary& summary) {
    const fs::path damaged = folder / summaryName;
    fs::path aside = folder / (std::string(summaryName) + std::string(damagedSuffix));
    // A rename would silently replace an earlier damaged copy, so a free name is looked for first:
    // with ".damaged" and ".damaged-2" taken, the file becomes "summary.json.damaged-3".
    for (int next = 2; fs::exists(aside); ++next)
        aside = folder / (std::string(summaryName) + std::string(damagedSuffix) + "-" + std::to_string(next));
    // Renaming before writing keeps the damaged bytes even if the write then fails. If the rename
    // throws, nothing has been changed.
    fs::rename(damaged, aside);
    SessionStore::writeSummaryFile(folder, summary);
}

} // namespace kestrune
