pragma ComponentBehavior: Bound
import QtQuick
import Kestrune.Session
import Kestrune.Shared

// An answer with every block kind and text style but bold italic, each style holding every
// printable ASCII character, the pinned prompt header its growth brings in and every figure of the
// times of day a new prompt shows, drawn where its owner clips it out of sight, a part a frame so
// no frame makes many glyphs, then done a few frames after its last part. The first answer
// streamed into the window then finds its fonts' glyphs in the scene graph's caches, its delegate
// types loaded and its images uploaded: made in the stream instead, each new glyph or type held up
// one of the answer's first frames.
Column {
    id: warmup
    objectName: "answerWarmup"

    readonly property var parts: warmup.sample()
    // The parts made so far; one more after each frame that drew the last one's blocks.
    property int partsMade: 1
    // The frames drawn since the last part's blocks were.
    property int framesDrawn: 0
    readonly property bool done: framesDrawn >= 3

    // Every printable character but the backtick (which would open code) and `excluded`, escaped as
    // prose needs it when `escaped`.
    function characters(excluded, escaped) {
        let text = "";
        for (let code = 33; code < 127; ++code) {
            const character = String.fromCharCode(code);
            if (character === "`" || excluded.indexOf(character) >= 0)
                continue;
            // Brackets stay bare: escaped, they open a formula.
            const bare = !escaped || /[A-Za-z0-9()\[\]]/.test(character);
            text += bare ? character : "\\" + character;
        }
        return text;
    }
    function sample() {
        const prose = warmup.characters("", true);
        const code = warmup.characters("", false);
        // With the ligatures a font draws as glyphs of their own.
        const plain = "The quick brown fox's office waffles fifty flat fjords, costs \\$5 " + prose;
        let headings = [];
        for (let level = 1; level <= 6; ++level)
            headings.push("#".repeat(level) + " " + plain);
        const cell = warmup.characters("|", true);
        return [headings.join("\n\n"),
                // A backtick left open stays a character (as in an answer whose span is still
                // streaming).
                // Bold italic, rare in answers, is left to the answer that holds it: its font's glyphs
                // would keep a cache of their own (about 2 MB with the copy kept of its texture).
                [plain + " `", "**" + prose + "** *" + prose + "* ~~" + prose + "~~ [" + prose
                 + "](https://example.org/)"].join("\n\n"),
                // A paragraph with code becomes a flow of prose pieces and chips, one chip of each kind.
                plain + " `" + code + "` `cache-1.json` `src/main.cpp` `Error: 1` **a** *b*",
                ["- " + plain + " **" + prose + "** `list.txt` `", "- [x] " + plain, "", "1. " + plain, "",
                 "> " + plain, "", "---"].join("\n"),
                ["```cpp", "int step = 1; // " + warmup.characters("", false),
                 "for (const Card& card : cards) { cache.write(0x1F); }", "```"].join("\n"),
                ["| " + cell + " | b |", "|---|--:|", "| " + cell + " | `1` |"].join("\n")];
    }

    StickyActivePromptHeader {
        objectName: ""
        width: warmup.width
        text: warmup.parts[0]
        timestamp: new Date(2000, 0, 1, 12, 34)
    }

    Repeater {
        model: [Theme.miniFont(warmup.ChatText.size), Theme.caption2]
        delegate: Text {
            required property font modelData
            text: "0123456789:.APMapm"
            font: modelData
        }
    }

    Repeater {
        id: made
        model: warmup.partsMade
        delegate: CardMarkdownView {
            required property int index
            width: warmup.width
            owner: "answer warm-up " + index
            source: warmup.parts[index]
        }
    }

    Connections {
        target: warmup.Window.window
        // A part's blocks come a turn of the event loop after the part: the next part waits until
        // they have been drawn.
        function onFrameSwapped() {
            const last = made.itemAt(warmup.partsMade - 1);
            if (!last || last.implicitHeight <= 0)
                return;
            if (warmup.partsMade < warmup.parts.length)
                ++warmup.partsMade;
            else
                ++warmup.framesDrawn;
        }
    }
}
