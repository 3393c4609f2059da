#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

// The fixed spacings of the markdown views, in points (QML pixels); only fonts follow the text size.
class MarkdownMetrics : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

  public:
    // Between blocks: 13, tighter (9) for muted text.
    Q_INVOKABLE static double blockSpacing(bool muted) { return muted ? 9 : 13; }
    // A list item's distance from the leading edge: 18 per indent level.
    Q_INVOKABLE static double listIndent(int level) { return 18.0 * level; }
    Q_INVOKABLE static double listRowSpacing() { return 7; }
    // Above a heading: 10 for levels 1 and 2, 4 for the rest.
    Q_INVOKABLE static double headingTopPadding(int level) { return level <= 2 ? 10 : 4; }
    Q_INVOKABLE static double paragraphLineSpacing(bool muted) { return muted ? 4 : 6; }
};

} // namespace kestrune
