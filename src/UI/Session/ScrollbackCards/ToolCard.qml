pragma ComponentBehavior: Bound
import QtQuick
import Kestrune.Shared
import Kestrune.Session

// One tool call as one line (status mark, verb, summary of its arguments); a click unfolds the call's
// whole text in a code block.
Column {
    id: tool

    required property CardEntry entry
    required property bool expanded

    signal toggled()

    // Output that names one previewable document shows its card instead of the text; output that is
    // one other path or address, a card that opens it.
    readonly property string outputDocument: tool.expanded && tool.entry ? CardActions.toolOutputDocument(tool.entry.body) : ""
    readonly property string outputLink: tool.expanded && tool.entry ? CardActions.toolOutputLink(tool.entry.body) : ""

    spacing: 4
    bottomPadding: toolBody.count + outputCard.count + linkCard.count > 0 ? 4 : 0
    Accessible.name: tool.entry.toolHeadline + " " + tool.entry.toolSummary

    Item {
        width: tool.width
        height: line.height + 2

        Row {
            id: line
            y: 1
            spacing: 8

            StatusMark {
                objectName: "toolMark"
                y: Math.max(0, (headline.height - height) / 2) + 1
                colour: tool.entry.toolFailed ? Theme.red : Theme.green
                pulsing: !tool.entry.toolFailed && tool.entry.isStreaming
            }

            Text {
                id: headline
                objectName: "toolHeadline"
                // A tool's own long name ends in "…" at the card's edge.
                width: Math.max(0, Math.min(implicitWidth, tool.width - 18))
                elide: Text.ElideRight
                text: tool.entry.toolHeadline
                textFormat: Text.PlainText
                font: CardActions.weighted(Theme.secondaryFont(ChatText.size), Font.DemiBold)
                color: tool.entry.toolFailed ? Theme.red : Theme.primary
            }

            Text {
                objectName: "toolSummary"
                width: Math.max(0, Math.min(implicitWidth, tool.width - headline.width - 18 - 8))
                visible: tool.entry.toolSummary !== ""
                text: tool.entry.toolSummary
                textFormat: Text.PlainText
                font: Theme.secondaryFont(ChatText.size)
                color: Theme.secondary
                elide: Text.ElideMiddle
            }
        }

        MouseArea {
            objectName: "toolLine"
            anchors.fill: parent
            onClicked: tool.toggled()
            // A quick second click is a click too, not a double click the line ignores.
            onDoubleClicked: tool.toggled()
        }
    }

    Repeater {
        id: toolBody
        // The block is made anew when the call fails: a live body that starts to wrap makes its
        // natural width follow its width.
        model: tool.expanded && (tool.entry?.body ?? "") !== "" && tool.outputDocument === "" && tool.outputLink === ""
            ? [tool.entry?.toolFailed ?? false] : []
        // The card's entry goes before this delegate when the list takes the card down: read it
        // null-safe.
        delegate: CodeBlock {
            required property bool modelData
            x: 18
            width: tool.width - 18
            code: tool.entry?.body ?? ""
            language: tool.entry?.toolName ?? ""
            fenceTitle: ""
            // A failure is a sentence to read, not output to scroll along.
            wraps: modelData
            copyEnabled: (tool.entry?.body ?? "").trim() !== ""
            body: outputBody.body
            copied: copiedFor.running
            index: 0
            onCopyRequested: {
                CardActions.copyText(tool.entry?.body ?? "");
                copiedFor.restart();
            }

            Timer {
                id: copiedFor
                interval: 1600
            }

            ToolOutputBody {
                id: outputBody
                output: tool.entry?.body ?? ""
            }
        }
    }

    Repeater {
        id: outputCard
        model: tool.outputDocument !== "" ? 1 : 0
        delegate: DocumentCard {
            x: 18
            width: tool.width - 18
            target: tool.outputDocument
            opensFullView: false
        }
    }

    Repeater {
        id: linkCard
        model: tool.outputLink !== "" ? 1 : 0
        delegate: LinkCardBlock {
            x: 18
            width: tool.width - 18
            linkTitle: tool.outputLink
        }
    }
}
