/*
 * Builds markdown of an exact byte length by appending numbered sections until there is enough,
 * then cutting the surplus. The same size gives the same text, so separate runs can be compared.
 */
#pragma once

#include <string>

namespace kestrune::figures {

// About 1 KiB of a long answer: a heading, prose, a list, code and a small table.
inline std::string answer(std::size_t bytes) {
    std::string text;
    for (int n = 1; text.size() < bytes; ++n) {
        const std::string step = std::to_string(n);
        text += "## Step " + step +
                ": the session cache\n\nThe session cache keeps the newest cards of every session, so a "
                "session opens at once. Streaming text arrives as **patches** of one card; the list "
                "changes one row at a time, and nothing here waits on the network.\n\n- read the summary "
                "of step " +
                step + "\n- compare it with the *stored* copy\n- write `cache-" + step +
                ".json` when they differ\n\n```cpp\nint step = " + step +
                ";\nfor (const Card& card : cards) {\n    cache.write(step, card);\n}\n```\n\n| field | "
                "value |\n|---|---|\n| step | " +
                step + " |\n| cards | " + std::to_string(n * 12) +
                " |\n\nThe figures above come from the last run; the write is the step to look at next.\n\n";
    }
    // The cut may fall inside a code block or table, but not inside a character, as the text is
    // all ASCII. For zero bytes the loop adds nothing and the result is empty.
    text.resize(bytes);
    return text;
}

} // namespace kestrune::figures
