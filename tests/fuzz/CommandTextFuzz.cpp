// What the user types into the prompt box and the memory notes file the remember command keeps (which
// the user may also edit by hand). Input: a tag byte from the end, then the text.
// - Slash command text: the word is the first space-separated piece lower-cased, the argument is the
//   rest of the text as typed; a loop request keeps a piece of the argument as its prompt and takes an
//   interval only from a leading piece; a rewind request never preselects below the first prompt.
// - A note's line is one JSON object whose note is the text with invalid UTF-8 replaced.
// - The notes file read back gives its last non-empty lines, oldest first, each one whole line.

#include "Engine/Commands/MemoryNotes.hpp"
#include "Engine/Commands/SlashCommandText.hpp"
#include "FuzzInput.hpp"
#include "Support/Json.hpp"
#include "Support/Text.hpp"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace kestrune;

namespace {

void checkSlashCommand(std::string_view text) {
    const auto parsed = SlashCommandText::parse(text);
    const std::size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        FUZZ_CHECK(parsed.word.empty() && parsed.argument.empty());
    } else {
        const std::string_view rest = text.substr(start);
        const std::size_t space = rest.find(' ');
        FUZZ_CHECK(parsed.word == lowercased(rest.substr(0, space)));
        FUZZ_CHECK(parsed.argument == (space == std::string_view::npos ? "" : rest.substr(space + 1)));
    }

    if (auto loop = loopRequest(parsed.argument)) {
        FUZZ_CHECK(parsed.argument.find(loop->prompt) != std::string::npos);
        FUZZ_CHECK(loop->interval == LoopRequest::defaultInterval ||
                   std::string_view(parsed.argument).find(loop->interval) != std::string_view::npos);
        // A loop that is scheduled names a period and has something to say.
        FUZZ_CHECK(loopRefusal(*loop) || !trimmed(loop->prompt).empty());
    } else {
        FUZZ_CHECK(parsed.argument.find_first_not_of(' ') == std::string::npos);
    }
    if (auto rewind = rewindRequest(trimmed(parsed.argument)))
        FUZZ_CHECK(!rewind->preselectPromptIndex || *rewind->preselectPromptIndex >= 0);
    (void)reasoningEffortNamed(parsed.argument);
}

void checkNoteLine(std::string_view note) {
    const std::string line = MemoryNotes::line(Date{std::chrono::seconds(1767323045)}, note);
    FUZZ_CHECK(line.find('\n') == std::string::npos);
    const std::optional<Json> parsed = parseJson(line);
    FUZZ_CHECK(parsed && parsed->is_object() && parsed->size() == 2);
    FUZZ_CHECK(jsonOptionalString(*parsed, "note") == sanitizeUtf8(note));
}

// One notes file per fuzzing process, rewritten for each input.
const std::filesystem::path& notesFolder() {
    static const std::filesystem::path folder = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kestrune-notes-fuzz.XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        return std::filesystem::path(pattern);
    }();
    return folder;
}

void checkNotesFile(std::string_view bytes, std::size_t count) {
    {
        std::ofstream file(notesFolder() / MemoryNotes::fileName, std::ios::binary | std::ios::trunc);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    const std::vector<std::string> lines = MemoryNotes::lastLines(notesFolder(), count);
    const std::vector<std::string_view> all = splitDroppingEmpty(bytes, '\n');
    FUZZ_CHECK(lines.size() == std::min(count, all.size()));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        FUZZ_CHECK(!lines[i].empty() && lines[i].find('\n') == std::string::npos && isValidUtf8(lines[i]));
        // Invalid UTF-8 is replaced where it stands, so a valid line comes back as it was.
        const std::string_view source = all[all.size() - lines.size() + i];
        if (isValidUtf8(source))
            FUZZ_CHECK(lines[i] == source);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    const auto tag = provider.ConsumeIntegral<std::uint8_t>();
    const std::string text = provider.ConsumeRemainingBytesAsString();
    switch (tag % 3) {
    case 0:
        checkSlashCommand(text);
        break;
    case 1:
        checkNoteLine(text);
        break;
    default:
        checkNotesFile(text, 1 + tag / 3 % MemoryNotes::shownLines);
        break;
    }
    return 0;
}
