#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// Text a person decides on (a command, a path, a URL, a diff) in the form a window draws it: as the
// shell or the tool will read it, never as the text would lay itself out. Every character that acts
// instead of being seen, or draws as nothing or as a blank, is drawn as its code point, "⟨U+202E⟩": C0
// and C1 controls but the line feed and the tab (the carriage return, ESC, NUL, U+0085 among them),
// the format characters (Unicode category Cf: bidi controls, zero-width spaces and joiners, soft
// hyphens), U+2028 and U+2029, the spaces other than U+0020, the other default-ignorable characters
// (Hangul fillers among them), every variation selector, the blank braille cell U+2800, U+FFFC,
// unassigned and private-use code points, and a non-spacing or enclosing mark that has no letter of
// its script to draw on (after a space, a symbol, an escape, a line's start, or a letter's fifth
// mark). "⟨" itself is drawn so too, so no text can pass for an escape. Invalid UTF-8 reads as U+FFFD.
//
// Text a shell or a tool reads is drawn so that nothing in it can pass for the shell's syntax, which is
// ASCII: every non-ASCII punctuation mark, symbol and separator (Unicode categories P, S and Z: "∖",
// "’", "♯", emoji) is drawn as its code point too, and every other character outside ASCII (letters,
// digits and marks of every script) is drawn as itself inside "⟦…⟧", which such text never holds
// unescaped: "echo ⟦Ꞌ⟧hi", "cat ~/⟦файл⟧", "⟦é⟧" for an "e" and its accent. The font may draw a letter
// like a quote ("Ꞌ" U+A78B) or a backslash ("ヽ" U+30FD); marked, it is never read as one, and
// `charactersOutsideAscii` names it.
enum class ShownAs {
    // A command, a path, a URL, an argument of a call.
    shellText,
    // Words to read: a question, a plan, a status in the model's words.
    words,
};

struct ShownText {
    std::string text;
    // The lines the text as given has: its line feeds and one, less one when it ends in a line feed.
    std::size_t lineCount = 0;
};

// The shown form, in lines as the text has them, with every run of three or more lines that are empty
// (or hold only spaces and tabs) folded into one line that counts them: "⟨… 200 empty lines …⟩". Lines
// that hold only characters drawing as nothing or as blanks fold with them, and the marker names those
// characters: "⟨… 200 blank lines holding U+2800 U+3000 …⟩".
ShownText shownForDecision(std::string_view utf8, ShownAs as = ShownAs::shellText);

// The shown form on one line, for a headline or a status: line breaks drawn as " ↵ " (a "↵" in the
// text drawn as its code point), runs of empty lines folded as above.
std::string shownOnOneLine(std::string_view utf8, ShownAs as = ShownAs::shellText);

// Only the characters drawn as code points, lines and their breaks as given, read as words: for text
// whose own layout reads blank lines away (Markdown).
std::string withVisibleCharacters(std::string_view utf8);

struct NamedCharacter {
    // The character drawn alone: itself, a mark on "◌", or empty for one drawn as its code point.
    std::string glyph;
    // "U+A78B".
    std::string codePoint;
    // Its Unicode name, "LATIN CAPITAL LETTER SALTILLO"; for one with none, the name ICU makes up
    // ("<control-001B>", "<private-use-E000>").
    std::string name;
};

struct NamedCharacters {
    std::vector<NamedCharacter> first;
    // How many more distinct characters the text holds.
    std::size_t more = 0;
};

// Each distinct character of the text outside printable ASCII (the line feed and the tab aside), in the
// order they first appear: at most `most` named, the rest counted.
NamedCharacters charactersOutsideAscii(std::string_view utf8, std::size_t most);

} // namespace kestrune
