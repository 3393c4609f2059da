#pragma once

#include "App/AppModel.hpp"
#include "App/ShownSession.hpp"
#include "Support/Clock.hpp"
#include "Support/Executor.hpp"
#include "UI/Plan/PlanDecisions.hpp"
#include "UI/Plan/PlanPanelRules.hpp"
#include "UI/Shared/MarkdownRichText/MarkdownDocument.hpp"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace kestrune {

// The plan approval panel and chip over the shown session's pending approval: whether the panel is
// open or folded to the chip, the words of both, the preview's markdown, the feedback being typed
// and the three decisions. A decision names the approval and revision on screen. The feedback stays
// while the approval keeps its id (a revision does not drop it); a decision the session finds stale
// opens the panel again on the current revision with the feedback back in its field.
class PlanApprovalModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    // Set once by the view: the app model whose shown session the panel follows.
    Q_PROPERTY(kestrune::AppModel* app READ app WRITE setApp NOTIFY appChanged)
    // The preview's `MarkdownDocument`, passed on untyped: its type belongs to the shared views.
    Q_PROPERTY(QObject* document READ documentObject NOTIFY appChanged)

    Q_PROPERTY(bool hasApproval READ hasApproval NOTIFY changed)
    Q_PROPERTY(bool panelVisible READ panelVisible NOTIFY changed)
    Q_PROPERTY(bool chipVisible READ chipVisible NOTIFY changed)
    Q_PROPERTY(QString approvalId READ approvalId NOTIFY changed)
    Q_PROPERTY(quint64 revision READ revision NOTIFY changed)
    Q_PROPERTY(QString revisionKey READ revisionKey NOTIFY changed)
    Q_PROPERTY(bool hasPlan READ hasPlan NOTIFY changed)
    Q_PROPERTY(QString displayedContent READ displayedContent NOTIFY changed)
    Q_PROPERTY(QString symbol READ symbol NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QString accessibleName READ accessibleName NOTIFY changed)
    Q_PROPERTY(QString notice READ notice NOTIFY changed)

    Q_PROPERTY(bool isAgentWorking READ isAgentWorking NOTIFY changed)
    Q_PROPERTY(QString chipName READ chipName NOTIFY changed)
    Q_PROPERTY(QString chipAccessibleName READ chipAccessibleName NOTIFY changed)
    Q_PROPERTY(QString chipStatus READ chipStatus NOTIFY changed)
    Q_PROPERTY(QString chipTooltip READ chipTooltip NOTIFY changed)
    Q_PROPERTY(double chipFillOpacity READ chipFillOpacity NOTIFY changed)

    Q_PROPERTY(bool showChangeField READ showChangeField NOTIFY changed)
    Q_PROPERTY(QString changeNotes READ changeNotes WRITE setChangeNotes NOTIFY changed)
    Q_PROPERTY(bool canSendFeedback READ canSendFeedback NOTIFY changed)
    // Raised each time the feedback area opens: the view focuses the field shortly after.
    Q_PROPERTY(int notesFocusToken READ notesFocusToken NOTIFY changed)

  public:
    // What a model made outside QML works with (tests record the decisions).
    struct Environment {
        PlanDecisions* decisions = nullptr;
        ShownSession* shown = nullptr;
        std::shared_ptr<Executor> main;
        // Parses long plans off the GUI thread.
        std::shared_ptr<Executor> background;
        std::shared_ptr<Clock> clock;
    };

    // The engine makes one with `app` set by the view.
    explicit PlanApprovalModel(QObject* parent = nullptr);
    PlanApprovalModel(Environment environment, QObject* parent = nullptr);
    ~PlanApprovalModel() override;

    AppModel* app() const { return app_; }
    void setApp(AppModel* app);
    MarkdownDocument* document() const { return document_.get(); }
    QObject* documentObject() const { return document_.get(); }

    bool hasApproval() const { return approval_.present; }
    bool panelVisible() const { return approval_.present && fold_.open; }
    bool chipVisible() const { return approval_.present && !fold_.open; }
    QString approvalId() const { return approval_.id; }
    quint64 revision() const { return approval_.revision; }
    QString revisionKey() const;
    bool hasPlan() const { return approval_.hasPlan; }
    QString displayedContent() const { return approval_.content; }
    QString symbol() const;
    QString title() const;
    QString subtitle() const;
    QString accessibleName() const;
    QString notice() const { return notice_; }
    bool isAgentWorking() const { return running_; }
    QString chipName() const;
    QString chipAccessibleName() const;
    QString chipStatus() const;
    QString chipTooltip() const;
    double chipFillOpacity() const { return PlanPanelRules::chipFillOpacity(running_); }
    bool showChangeField() const { return showChangeField_; }
    QString changeNotes() const { return changeNotes_; }
    void setChangeNotes(const QString& notes);
    bool canSendFeedback() const { return !changeNotes_.trimmed().isEmpty(); }
    int notesFocusToken() const { return notesFocusToken_; }

    // The session reports a decision that met another revision than the one shown.
    void decisionWasStale(const QString& sessionId);

    // --- What the user does
    Q_INVOKABLE void collapse();
    // The composer sends a prompt: a waiting plan folds for the work it starts.
    Q_INVOKABLE void foldForSend();
    Q_INVOKABLE void open();
    Q_INVOKABLE void quitPlan();
    // Opens the feedback area; with the area open, sends what it holds, even nothing.
    Q_INVOKABLE void requestChanges();
    // Sends the feedback as typed; nothing while it is blank.
    Q_INVOKABLE void sendFeedback();
    Q_INVOKABLE void cancelFeedback();
    Q_INVOKABLE void accept();
    // Ctrl+Return with focus in the panel: Send feedback in the field, else Accept.
    Q_INVOKABLE void commandReturn(bool inFeedbackField);

  signals:
    void appChanged();
    void changed();

  private:
    void attach(Environment environment);
    void follow();
    // Takes the notes by value: sending empties the field they may come from.
    void send(QString notes);

    AppModel* app_ = nullptr;
    Environment environment_;
    std::unique_ptr<PlanDecisions> appDecisions_;
    std::unique_ptr<MarkdownDocument> document_;

    QString sessionId_;
    PlanApprovalValue approval_;
    bool running_ = false;
    PlanPanelRules::Fold fold_;
    bool showChangeField_ = false;
    QString changeNotes_;
    int notesFocusToken_ = 0;
    QString notice_;
    // The feedback of the last decision sent, given back when the session finds it stale.
    std::optional<QString> sentNotes_;
};

} // namespace kestrune
