#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

// What the rules summary card shows for the summary state it is given: the collapsed preview line,
// the title row's badge, the expanded body and the refresh button. Holds no state of its own.
class RulesSummaryCardState : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QString teaser MEMBER teaser_ NOTIFY changed)
    Q_PROPERTY(QString fullText MEMBER fullText_ NOTIFY changed)
    Q_PROPERTY(bool isStreaming MEMBER isStreaming_ NOTIFY changed)
    Q_PROPERTY(bool isStale MEMBER isStale_ NOTIFY changed)
    // Empty: no failure.
    Q_PROPERTY(QString errorMessage MEMBER errorMessage_ NOTIFY changed)

    Q_PROPERTY(QString collapsedLine READ collapsedLine NOTIFY changed)
    Q_PROPERTY(Badge badge READ badge NOTIFY changed)
    Q_PROPERTY(Body body READ body NOTIFY changed)
    // The body's text: the error, the summary's markdown or a hint.
    Q_PROPERTY(QString bodyText READ bodyText NOTIFY changed)
    Q_PROPERTY(QString buttonTitle READ buttonTitle NOTIFY changed)
    Q_PROPERTY(QString buttonTooltip READ buttonTooltip NOTIFY changed)

  public:
    enum class Badge { NoBadge, Spinner, Outdated, Ai };
    Q_ENUM(Badge)
    enum class Body { Error, Markdown, Writing, Hint };
    Q_ENUM(Body)

    explicit RulesSummaryCardState(QObject* parent = nullptr);

    QString collapsedLine() const;
    Badge badge() const;
    Body body() const;
    QString bodyText() const;
    QString buttonTitle() const;
    QString buttonTooltip() const;

  signals:
    void changed();

  private:
    bool hasText() const;
    bool hasError() const;

    QString teaser_;
    QString fullText_;
    bool isStreaming_ = false;
    bool isStale_ = false;
    QString errorMessage_;
};

} // namespace kestrune
