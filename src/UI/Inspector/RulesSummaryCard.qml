import QtQuick
import QtQuick.Controls
import Kestrune.Shared
import Kestrune.Session
import Kestrune.Inspector

// The collapsible card at the top of the rules section: a one-line header with a two-line preview;
// expanded, the whole summary as muted markdown and a button that writes it anew. It keeps nothing
// but what it is given; the header asks its owner to flip `expanded`.
Item {
    id: card

    property bool expanded: false
    property string teaser
    property string fullText
    property bool isStreaming: false
    property bool isStale: false
    property string errorMessage

    signal toggleRequested
    signal refreshRequested

    implicitHeight: stack.implicitHeight

    RulesSummaryCardState {
        id: words
        teaser: card.teaser
        fullText: card.fullText
        isStreaming: card.isStreaming
        isStale: card.isStale
        errorMessage: card.errorMessage
    }

    Rectangle {
        anchors.fill: parent
        radius: 10
        color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, Theme.dark ? 0.08 : 0.04)
        border.width: Theme.hairlineWidth
        border.color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, Theme.dark ? 0.12 : 0.08)
    }

    Column {
        id: stack
        width: card.width

        Item {
            id: header
            objectName: "rulesSummaryHeader"
            width: stack.width
            implicitHeight: headerRow.implicitHeight + 18

            Accessible.role: Accessible.Button
            Accessible.name: card.expanded ? "Collapse rules summary" : "Expand rules summary"
            Accessible.description: words.collapsedLine
            // Tab reaches it; Space and Return fold or unfold it as a click does.
            activeFocusOnTab: true
            Keys.onSpacePressed: card.toggleRequested()
            Keys.onReturnPressed: card.toggleRequested()
            Keys.onEnterPressed: card.toggleRequested()

            TapHandler {
                onTapped: card.toggleRequested()
            }
            Rectangle {
                anchors.fill: parent
                radius: 8
                color: "transparent"
                border.width: 2
                border.color: Theme.focusRing
                visible: header.activeFocus
            }

            Row {
                id: headerRow
                x: 10
                y: 9
                width: header.width - 20
                spacing: 8

                Item {
                    width: 14
                    height: 18
                    Image {
                        objectName: "chevron"
                        y: 1
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 11
                        height: 11
                        sourceSize.width: 22
                        sourceSize.height: 22
                        rotation: card.expanded ? 90 : 0
                        source: Symbol.url("chevron.right", Theme.secondary)
                        Behavior on rotation {
                            NumberAnimation { duration: 220; easing.type: Easing.OutCubic }
                        }
                    }
                }

                Column {
                    width: headerRow.width - 22
                    spacing: 3

                    Row {
                        spacing: 6
                        height: 18

                        Image {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 11
                            height: 11
                            sourceSize.width: 22
                            sourceSize.height: 22
                            source: Symbol.url("sparkles", Theme.accent)
                        }
                        Label {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Summary"
                            font.family: Theme.caption.family
                            font.pointSize: Theme.caption.pointSize
                            font.weight: Font.DemiBold
                            color: Theme.primary
                        }
                        SteppedSpinner {
                            objectName: "summarySpinner"
                            anchors.verticalCenter: parent.verticalCenter
                            visible: words.badge === RulesSummaryCardState.Spinner
                            running: visible
                            implicitWidth: 12
                            implicitHeight: 12
                            tint: Theme.secondary
                        }
                        Label {
                            objectName: "summaryBadge"
                            anchors.verticalCenter: parent.verticalCenter
                            visible: words.badge === RulesSummaryCardState.Outdated
                                     || words.badge === RulesSummaryCardState.Ai
                            text: words.badge === RulesSummaryCardState.Outdated ? "outdated" : "AI"
                            font: Theme.caption2
                            color: words.badge === RulesSummaryCardState.Outdated
                                   ? Qt.rgba(Theme.orange.r, Theme.orange.g, Theme.orange.b, 0.9)
                                   : Theme.tertiary
                        }
                    }

                    Label {
                        objectName: "collapsedLine"
                        visible: !card.expanded
                        width: parent.width
                        text: words.collapsedLine
                        font: Theme.caption
                        color: Theme.secondary
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                }
            }
        }

        Item {
            id: expandedPart
            objectName: "rulesSummaryBody"
            width: stack.width
            visible: card.expanded
            opacity: card.expanded ? 1 : 0
            implicitHeight: card.expanded ? bodyColumn.implicitHeight + 12 : 0
            Behavior on opacity {
                NumberAnimation { duration: 180 }
            }

            Column {
                id: bodyColumn
                x: 12
                y: 2
                width: expandedPart.width - 24
                spacing: 8

                Label {
                    objectName: "bodyNote"
                    visible: words.body !== RulesSummaryCardState.Markdown
                    width: parent.width
                    text: words.body !== RulesSummaryCardState.Markdown ? words.bodyText : ""
                    font: Theme.caption
                    color: Theme.secondary
                    wrapMode: Text.Wrap
                }

                CardMarkdownView {
                    objectName: "bodyMarkdown"
                    visible: words.body === RulesSummaryCardState.Markdown
                    width: parent.width
                    owner: "rules-summary"
                    source: visible ? card.fullText : ""
                    streaming: card.isStreaming
                    muted: true
                }

                Item {
                    width: parent.width
                    height: refreshButton.implicitHeight

                    AbstractButton {
                        id: refreshButton
                        objectName: "refreshButton"
                        anchors.right: parent.right
                        enabled: !card.isStreaming
                        opacity: enabled ? 1 : 0.5
                        text: words.buttonTitle
                        Accessible.name: words.buttonTitle
                        padding: 2
                        leftPadding: 4
                        rightPadding: 4
                        implicitWidth: refreshButton.implicitContentWidth + 8
                        implicitHeight: refreshButton.implicitContentHeight + 4
                        onClicked: card.refreshRequested()

                        contentItem: Row {
                            spacing: 4
                            Image {
                                anchors.verticalCenter: parent.verticalCenter
                                width: 10
                                height: 10
                                sourceSize.width: 20
                                sourceSize.height: 20
                                source: Symbol.url("arrow.clockwise", Theme.accent)
                            }
                            Label {
                                anchors.verticalCenter: parent.verticalCenter
                                text: words.buttonTitle
                                font.family: Theme.caption2.family
                                font.pointSize: Theme.caption2.pointSize
                                font.weight: Font.Medium
                                color: Theme.accent
                            }
                        }

                        HoverTip {
                            text: words.buttonTooltip
                        }
                        background: FocusRing {
                            visible: refreshButton.visualFocus
                        }
                    }
                }
            }
        }
    }
}
