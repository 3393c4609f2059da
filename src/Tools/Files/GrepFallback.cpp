/*
 * Searches files for a regular expression inside this process, without running ripgrep. A Scan
 * checks the search path, walks folders in name order, filters files by the glob and reads each
 * one through FileLineReader. Matches and errors collect in two lists that run() turns into one
 * result at the end. Reaching the result limit or a stop request ends the walk early through
 * finished().
 */
#include "Tools/Files/GrepFallback.hpp"

#include "Support/Regex.hpp"
#include "Support/Text.hpp"
#include "Tools/Files/FileLineReader.hpp"
#include "Tools/Files/GrepResults.hpp"

#include <fnmatch.h>

#include <algorithm>
#include <system_error>
#include <vector>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

// Only the first 16 MiB of a longer line are searched and reported.
constexpr std::size_t maxLineBytes = 16u << 20;

// ripgrep's --glob, as far as a shell pattern goes: without "/" it tests names, with one the path
// below the search path ("**/" may also match nothing); "!" in front excludes.
class GlobFilter {
  public:
    explicit GlobFilter(const std::optional<std::string>& glob) {
        if (!glob || glob->empty())
            return;
        pattern_ = *glob;
        if (pattern_.starts_with("!")) {
            excludes_ = true;
            pattern_.erase(0, 1);
        }
        if (pattern_.starts_with("/"))
            pattern_.erase(0, 1);
        byPath_ = pattern_.find('/') != std::string::npos;
    }

    bool admits(const fs::path& relative) const {
        if (pattern_.empty())
            return true;
        std::string subject = byPath_ ? relative.string() : relative.filename().string();
        bool matches =
            ::fnmatch(pattern_.c_str(), subject.c_str(), 0) == 0 ||
            (pattern_.starts_with("**/") && ::fnmatch(pattern_.c_str() + 3, subject.c_str(), 0) == 0);
        // An exclusion flips the answer: a match is then refused and anything else admitted.
        return matches != excludes_;
    }

  private:
    std::string pattern_;
    bool excludes_ = false;
    bool byPath_ = false;
};

// Meant for a single run(), as the lists and full_ are not reset. It keeps a reference to the
// query, which must outlive it.
class Scan {
  public:
    Scan(const GrepQuery& query, std::stop_token stop)
        : query_(query), regex_(query.pattern, query.caseInsensitive), glob_(query.glob), stop_(stop) {}

    ToolResult run() {
        std::error_code error;
        // Follows symbolic links, so a search path that is a link to a folder is still walked.
        auto status = fs::status(query_.searchPath, error);
        if (error || !fs::exists(status))
            return ToolResult::fail("grep failed: " + query_.searchPath.string() +
                                    ": No such file or directory");
        if (fs::is_directory(status))
            walk(query_.searchPath, {});
        else
            searchFile(query_.searchPath);
        // Checked before the matches are used, so a cancelled search returns none of those it had
        // found.
        if (stop_.stop_requested())
            return ToolResult::fail("grep was cancelled");
        std::string matches = cutGrepOutput(joined(lines_, "\n"));
        std::string errors = joined(errors_, "\n");
        // Errors fail the call only when nothing matched; otherwise they follow the matches as a
        // note.
        if (lines_.empty())
            return errors.empty() ? ToolResult::ok(std::string(noMatchesText))
                                  : ToolResult::fail("grep failed: " + errors);
        return ToolResult::ok(errors.empty() ? matches
                                             : matches + "\n\n[errors while searching: " + errors + "]");
    }

  private:
    bool finished() const { return full_ || stop_.stop_requested(); }

    void walk(const fs::path& folder, const fs::path& relative) {
        std::vector<fs::directory_entry> entries;
        std::error_code error;
        fs::directory_iterator it(folder, error);
        for (; !error && it != fs::directory_iterator(); it.increment(error))
            entries.push_back(*it);
        // A listing that breaks off partway is dropped whole, and the walk goes on with the other
        // folders.
        if (error) {
            errors_.push_back(folder.string() + ": " + error.message());
            return;
        }
        // Directory order is unspecified; sorting makes it repeatable which matches come before
        // the result limit.
        std::ranges::sort(entries, {},
                          [](const fs::directory_entry& entry) { return entry.path().filename(); });
        for (const auto& entry : entries) {
            if (finished())
                return;
            fs::path name = entry.path().filename();
            std::error_code ignored;
            // Does not follow links, so links inside the tree are skipped and cannot lead the walk
            // in circles.
            auto type = entry.symlink_status(ignored).type();
            if (type == fs::file_type::directory)
                walk(entry.path(), relative / name);
            else if (type == fs::file_type::regular && glob_.admits(relative / name))
                searchFile(entry.path());
        }
    }

    void searchFile(const fs::path& path) {
        try {
            RegularFile file(path);
            FileLineReader reader(file, maxLineBytes);
            std::int64_t number = 0;
            while (auto line = reader.next()) {
                // A NUL in the current chunk ends the file, even for lines before it in that
                // chunk; matches from earlier chunks stay. The stop request is looked at once
                // every 4096 lines.
                if (reader.sawNul() || ((++number & 4095) == 0 && stop_.stop_requested()))
                    return;
                std::string clean;
                std::string_view text = *line;
                // The line itself is checked only once the reader has seen invalid bytes, which
                // spares valid files a second check. clean is declared outside this block because
                // text goes on pointing into it.
                if (!reader.isValidUtf8() && !isValidUtf8(text)) {
                    clean = sanitizeUtf8(text);
                    text = clean;
                }
                if (!regex_.search(text))
                    continue;
                lines_.push_back(path.string() + ":" + std::to_string(number) + ":" + std::string(text));
                if (static_cast<std::int64_t>(lines_.size()) >= query_.maxResults) {
                    full_ = true;
                    return;
                }
            }
        } catch (const NotRegularFileError& error) {
            errors_.push_back(error.what());
        } catch (const std::system_error& error) {
            // A file that cannot be read adds its error and the search goes on with the next.
            errors_.push_back(error.what());
        }
    }

    const GrepQuery& query_;
    Regex regex_;
    GlobFilter glob_;
    std::stop_token stop_;
    std::vector<std::string> lines_;
    std::vector<std::string> errors_;
    bool full_ = false;
};

} // namespace

ToolResult scanWithoutRipgrep(const GrepQuery& query, std::stop_token stop) {
    return Scan(query, stop).run();
}

} // namespace kestrune
