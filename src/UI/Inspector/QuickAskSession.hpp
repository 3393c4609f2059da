#pragma once

#include "App/AppModel.hpp"
#include "QuickAskAnswer.hpp"
#include "QuickAskMessageListModel.hpp"
#include "Support/Executor.hpp"
#include "Support/Generation.hpp"
#include "Support/Task.hpp"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <vector>

namespace kestrune {

class TextMailbox;

// One Quick Ask side chat: the draft, the conversation and the answer being streamed, asked straight
// of the inference router, never through a session, and never saved. Each answer runs on a Task of
// its own; its text reaches the GUI thread merged, and only while that answer is the current one.
// The toolbar button that owns it keeps it as long as the button lives.
class QuickAskSession : public QObject {
    Q_OBJECT
    QML_ELEMENT

    // Set once by the button: the app model the model choice and the provider are read from.
    Q_PROPERTY(kestrune::AppModel* app READ app WRITE setApp NOTIFY appChanged)
    Q_PROPERTY(QString draft READ draft WRITE setDraft NOTIFY draftChanged)
    Q_PROPERTY(bool canSend READ canSend NOTIFY draftChanged)
    Q_PROPERTY(kestrune::QuickAskMessageListModel* messages READ messages CONSTANT)
    Q_PROPERTY(bool isStreaming READ isStreaming NOTIFY isStreamingChanged)
    Q_PROPERTY(QString modelId READ modelId NOTIFY modelChanged)
    Q_PROPERTY(QString modelTitle READ modelTitle NOTIFY modelChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY modelChanged)

  public:
    // Where a session made outside QML asks and posts (tests and figures).
    struct Environment {
        QuickAskRoute route;
        // Null: the GUI thread, through the event loop.
        std::shared_ptr<Executor> main;
        // Where the catalogue's default is read for the subtitle; null: the app model's workers.
        std::shared_ptr<Executor> workers;
    };

    explicit QuickAskSession(QObject* parent = nullptr);
    // Stops and joins every answer still running.
    ~QuickAskSession() override;

    AppModel* app() const { return app_; }
    // Takes the route from the app model's services unless one was given.
    void setApp(AppModel* app);
    void setEnvironment(Environment environment);

    QString draft() const { return draft_; }
    void setDraft(const QString& draft);
    bool canSend() const;
    QuickAskMessageListModel* messages() { return &messages_; }
    bool isStreaming() const { return isStreaming_; }
    // The model a question goes to: the shown session's, else the list's default, else its first,
    // else the catalogue's default.
    QString modelId() const;
    // The model list's title for `modelId`, else the id itself.
    QString modelTitle() const;
    QString subtitle() const;

    // Sends the draft, or stops the answer being streamed.
    Q_INVOKABLE void send();
    Q_INVOKABLE void stop();
    // Stops, then empties the conversation and the draft.
    Q_INVOKABLE void clear();

  signals:
    void appChanged();
    void draftChanged();
    void isStreamingChanged();
    void modelChanged();

  private:
    // One answer being read, or stopped and not yet ended.
    struct Answer {
        std::uint64_t generation = 0;
        QString messageId;
        std::shared_ptr<TextMailbox> mailbox;
        std::unique_ptr<Task> task;
    };

    void start(const QString& answerId, std::optional<std::string> model);
    void showText(std::uint64_t generation, const QString& answerId,
                  const std::shared_ptr<TextMailbox>& mailbox);
    void end(std::uint64_t generation, const QString& answerId, const QuickAskEnding& ending);
    void setStreaming(bool value);
    void readCatalogueDefault();

    QPointer<AppModel> app_;
    Environment environment_;
    bool hasRoute_ = false;
    QString draft_;
    QuickAskMessageListModel messages_;
    bool isStreaming_ = false;
    // The answer being streamed (0: none); a stopped answer's late work sees it is no longer current.
    std::uint64_t streamGeneration_ = 0;
    Generation generations_;
    std::vector<Answer> answers_;
    std::string catalogueDefault_;
};

} // namespace kestrune
