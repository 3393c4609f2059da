#pragma once

#include "Model/Records/ScrollbackEntry.hpp"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

// One scrollback row's entry as a card reads it: the row's roles go in, the card's words come out,
// worked out once per change of the row rather than in every binding that shows them.
class CardEntry : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT

    Q_PROPERTY(QString entryId MEMBER entryId_ NOTIFY inputChanged)
    Q_PROPERTY(QString kind MEMBER kind_ NOTIFY inputChanged)
    Q_PROPERTY(QString title MEMBER title_ NOTIFY inputChanged)
    Q_PROPERTY(QString body MEMBER body_ NOTIFY inputChanged)
    // The delegate's row object, when the body is to be read from its `body` role here rather than
    // bound: a binding would make a script string of a long answer on every delta, and with it a
    // garbage collection.
    Q_PROPERTY(QObject* row READ row WRITE setRow NOTIFY rowChanged)
    // Whether the body has any text: read instead of comparing `body`, a binding that reads a long
    // answer's text makes a script string of it on every change, and with it a garbage collection.
    Q_PROPERTY(bool hasBody READ hasBody NOTIFY inputChanged)
    // The body is the start of a longer text (read from `row`): the card offers the whole of it.
    Q_PROPERTY(bool bodyCut READ bodyCut NOTIFY inputChanged)
    // The body is the local cache's cut copy of a longer one (read from `row`): the rest comes with
    // the session's history, which replaces the card.
    Q_PROPERTY(bool restComing READ restComing NOTIFY inputChanged)
    // The file the whole text was last written to for `openWholeBody`; empty until then.
    Q_PROPERTY(QString wholeBodyFile READ wholeBodyFile NOTIFY wholeBodyFileChanged)
    Q_PROPERTY(bool isCollapsed MEMBER isCollapsed_ NOTIFY inputChanged)
    Q_PROPERTY(bool isStreaming MEMBER isStreaming_ NOTIFY inputChanged)
    // Null or undefined for none: an empty name or status is still one.
    Q_PROPERTY(QVariant toolName MEMBER toolName_ NOTIFY inputChanged)
    Q_PROPERTY(QVariant status MEMBER status_ NOTIFY inputChanged)
    // An empty text stands for none, as the row gives it.
    Q_PROPERTY(QString subagentType MEMBER subagentType_ NOTIFY inputChanged)
    Q_PROPERTY(QString activityLine MEMBER activityLine_ NOTIFY inputChanged)
    Q_PROPERTY(bool isBackground MEMBER isBackground_ NOTIFY inputChanged)
    // Negative for none.
    Q_PROPERTY(double elapsedMs MEMBER elapsedMs_ NOTIFY inputChanged)

    Q_PROPERTY(QString toolHeadline READ toolHeadline NOTIFY changed)
    // Empty when the line has no summary.
    Q_PROPERTY(QString toolSummary READ toolSummary NOTIFY changed)
    Q_PROPERTY(bool toolFailed READ toolFailed NOTIFY changed)
    // "red", "orange", "green", "accent" or "secondary".
    Q_PROPERTY(QString subagentColour READ subagentColour NOTIFY changed)
    Q_PROPERTY(QString subagentStatusWord READ subagentStatusWord NOTIFY changed)
    Q_PROPERTY(QString subagentAgentLabel READ subagentAgentLabel NOTIFY changed)
    Q_PROPERTY(QString subagentTaskLine READ subagentTaskLine NOTIFY changed)
    Q_PROPERTY(QString subagentActivitySuffix READ subagentActivitySuffix NOTIFY changed)
    Q_PROPERTY(bool hasLiveActivity READ hasLiveActivity NOTIFY changed)
    Q_PROPERTY(QString subagentLiveActivity READ subagentLiveActivity NOTIFY changed)
    Q_PROPERTY(QString subagentDetailNote READ subagentDetailNote NOTIFY changed)
    Q_PROPERTY(bool subagentReportFailed READ subagentReportFailed NOTIFY changed)
    Q_PROPERTY(QString thinkingTitle READ thinkingTitle NOTIFY changed)
    Q_PROPERTY(bool bodyLooksLikeMarkdown READ bodyLooksLikeMarkdown NOTIFY changed)

  public:
    explicit CardEntry(QObject* parent = nullptr);

    void classBegin() override {}
    void componentComplete() override;

    // The entry the roles describe.
    const ScrollbackEntry& entry() const;
    const QString& body() const { return body_; }
    bool hasBody() const { return !body_.isEmpty(); }
    bool bodyCut() const { return bodyCut_; }
    bool restComing() const { return restComing_; }
    QString wholeBodyFile() const { return wholeBodyFile_; }
    bool isStreaming() const { return isStreaming_; }
    QObject* row() const { return row_; }
    void setRow(QObject* row);

    QString toolHeadline() const;
    QString toolSummary() const;
    bool toolFailed() const;
    QString subagentColour() const;
    QString subagentStatusWord() const;
    QString subagentAgentLabel() const;
    QString subagentTaskLine() const;
    QString subagentActivitySuffix() const;
    bool hasLiveActivity() const;
    QString subagentLiveActivity() const;
    QString subagentDetailNote() const;
    bool subagentReportFailed() const;
    QString thinkingTitle() const;
    bool bodyLooksLikeMarkdown() const;

    // Where a reasoning card's fold goes after the streaming or collapsed state changed since the
    // last call (or since the card was made): `expanded` is what the card shows now.
    Q_INVOKABLE bool expandedAfterChange(bool expanded);
    // Writes the row's whole body to a file of its own on the workers (`ZoriPaths::wholeTextsDirectory`,
    // named after the entry) and opens it in the desktop's application for it; `wholeBodyNotOpened`
    // when none took it.
    Q_INVOKABLE void openWholeBody();
    // Puts the whole body on the clipboard as the entry holds it (its markdown), the part a cut card
    // leaves out too.
    Q_INVOKABLE void copyWholeBody() const;

  signals:
    void inputChanged();
    void rowChanged();
    void changed();
    // The streaming or collapsed state of the same entry changed.
    void foldChanged();
    void wholeBodyFileChanged();
    // The whole body was written to `path`, but the desktop has no application that opened it.
    void wholeBodyNotOpened(const QString& path);

  private slots:
    void readRowBody();

  private:
    void onInputChanged();

    QString entryId_, kind_, title_, body_, subagentType_, activityLine_, wholeBodyFile_;
    QVariant toolName_, status_;
    QPointer<QObject> row_;
    bool bodyCut_ = false;
    bool restComing_ = false;
    bool isCollapsed_ = false;
    bool isStreaming_ = false;
    bool isBackground_ = false;
    double elapsedMs_ = -1;

    bool complete_ = false;
    // The fold inputs as the card last reacted to them, and whose entry they were.
    ScrollbackEntry folded_;
    mutable ScrollbackEntry entry_;
    mutable bool stale_ = true;
};

} // namespace kestrune
