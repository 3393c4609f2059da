#pragma once

#include "App/AppModel.hpp"
#include "App/ShownSession.hpp"
#include "DeskShellRules.hpp"
#include "Support/Clock.hpp"
#include "Support/Executor.hpp"

#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <vector>

namespace kestrune {

// The desk around the session screen: follows the shown snapshot and the selection with
// `DeskShellRules`, raises and hides the turn-complete banner on the clock and asks for the
// composer's focus. It lives as long as the session screen, so its state stays across switches.
class DeskShellModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT

    // Set once by the view: the app model whose shown session the desk follows.
    Q_PROPERTY(kestrune::AppModel* app READ app WRITE setApp NOTIFY appChanged)
    Q_PROPERTY(bool showTurnComplete READ showTurnComplete NOTIFY changed)
    // The turn-complete strip's inputs.
    Q_PROPERTY(bool hasNextInQueue READ hasNextInQueue NOTIFY changed)
    Q_PROPERTY(QString nextPreview READ nextPreview NOTIFY changed)

  public:
    // What a desk made outside QML works with (tests drive the selection themselves).
    struct Environment {
        ShownSession* shown = nullptr;
        std::shared_ptr<Executor> main;
        std::shared_ptr<Clock> clock;
    };

    explicit DeskShellModel(QObject* parent = nullptr);
    DeskShellModel(Environment environment, QObject* parent = nullptr);
    ~DeskShellModel() override;

    void classBegin() override {}
    void componentComplete() override;

    AppModel* app() const { return app_; }
    void setApp(AppModel* app);

    bool showTurnComplete() const { return rules_.banner().shown; }
    bool hasNextInQueue() const { return rules_.banner().hadQueue; }
    QString nextPreview() const;

    // --- The app's state the desk reads; the app model sets them (a test may too).
    void setSelectedSessionId(const QString& id);
    void setSessionDetailLoadingId(const QString& id);
    // The desk is on screen: the composer takes focus unless a new session is still being made.
    void appear();

  signals:
    void appChanged();
    void changed();
    // The composer should take the keyboard focus soon.
    void focusComposerRequested();

  private:
    void attach(Environment environment);
    DeskWatch watch() const;
    void observe();
    void apply(DeskEffects effects, const TurnCompleteBanner& before);

    AppModel* app_ = nullptr;
    Environment environment_;
    DeskShellRules rules_;
    bool appeared_ = false;
    QString selectedSessionId_;
    QString sessionDetailLoadingId_;
    // Every raise's own timer; none is cancelled before the desk goes.
    std::vector<std::shared_ptr<ClockTimer>> bannerTimers_;
    std::shared_ptr<DeskShellModel*> self_;
};

} // namespace kestrune
