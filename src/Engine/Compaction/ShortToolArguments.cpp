#include "Engine/Compaction/CompactionEngine.hpp"

#include "Engine/Context/CharacterCount.hpp"

#include <algorithm>
#include <vector>

namespace kestrune::CompactionEngine {

namespace {

// The shortest a long string value is cut to: a path or a name survives whole.
constexpr std::int64_t shortestStringCut = 200;

void collectLongStrings(Json& value, std::int64_t longerThan, std::vector<std::string*>& found) {
    if (value.is_string()) {
        std::string& text = value.get_ref<std::string&>();
        if (!fitsCharacters(text, longerThan))
            found.push_back(&text);
    } else if (value.is_structured()) {
        for (Json& member : value)
            collectLongStrings(member, longerThan, found);
    }
}

// The head and the tail of a text with a count of what was left out between them. Its marker is not
// the middle cut's: arguments shortened here are whole JSON, and the call stays paired with its result.
std::string cutString(std::string_view text, std::int64_t budget) {
    return keepingEnds(text, budget, [](std::int64_t leftOut) {
        return "\n…(" + std::to_string(leftOut) + " characters omitted)…\n";
    });
}

} // namespace

std::string shortenToolArguments(std::string_view arguments, std::int64_t limit) {
    if (fitsCharacters(arguments, limit))
        return std::string(arguments);
    std::optional<Json> value = parseJson(arguments);
    if (value) {
        // The long strings (a file's content, a patch) share the limit; the rest stays as it was sent.
        std::vector<std::string*> longStrings;
        collectLongStrings(*value, shortestStringCut, longStrings);
        if (!longStrings.empty()) {
            const std::int64_t share = std::max<std::int64_t>(
                limit / static_cast<std::int64_t>(longStrings.size() + 1), shortestStringCut);
            for (std::string* text : longStrings)
                *text = cutString(*text, share);
        }
        std::string shortened = value->dump(-1, ' ', false, Json::error_handler_t::replace);
        if (fitsCharacters(shortened, limit))
            return shortened;
    }
    // Too many values to keep any whole, or no JSON at all: the call stays, its size said.
    return Json{{"omitted", "[" + std::to_string(characterCount(arguments)) +
                                " characters of arguments omitted from context]"}}
        .dump();
}

} // namespace kestrune::CompactionEngine
