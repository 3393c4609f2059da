/*
 * Runs a side chat in which at most one answer is current. Sending appends the question and an
 * empty answer to the message list, then reads the answer on a thread of its own; its text and its
 * ending come back as posts to the main executor. Each answer carries a generation number, and a
 * post whose number is no longer the current one can neither add text nor free the session.
 * Stopping therefore shows at once, while the stopped thread winds down and its entry waits for
 * the last post.
 */
#include "QuickAskSession.hpp"

#include "App/ModelChoiceListModel.hpp"
#include "App/QtMainExecutor.hpp"
#include "Engine/CoreServices.hpp"
#include "Support/Uuid.hpp"
#include "TextMailbox.hpp"

#include <algorithm>

namespace kestrune {

namespace {

const QString cancelledNote = QStringLiteral("Cancelled");

InferenceProviderKind providerOf(const AppModel& app) {
    return app.inferenceProvider() == Enums::InferenceProvider::AppleIntelligence
               ? InferenceProviderKind::appleIntelligence
               : InferenceProviderKind::zori;
}

// The lambdas hold `core` by reference, so the services must outlive each copy of the route,
// including the copies that answer threads carry.
QuickAskRoute routeThrough(CoreServices& core) {
    return {[&core] { return core.config().config(); },
            [&core](SampleRequest request, InferenceProviderKind provider) {
                return core.router().stream(std::move(request), provider);
            },
            [&core] { return core.config().config().defaultModel; }};
}

} // namespace

QuickAskSession::QuickAskSession(QObject* parent) : QObject(parent) {}

QuickAskSession::~QuickAskSession() {
    // Each Task stops and joins as it goes; what its thread posted meanwhile goes to this object,
    // so the event loop drops it with the object.
    answers_.clear();
}

void QuickAskSession::setEnvironment(Environment environment) {
    environment_ = std::move(environment);
    // A route counts as given only when it can stream; otherwise `setApp` fills it in from the app
    // model's services.
    hasRoute_ = static_cast<bool>(environment_.route.stream);
    readCatalogueDefault();
}

void QuickAskSession::setApp(AppModel* app) {
    if (app_ == app) {
        return;
    }
    // The old model's signals are cut while `app_` still points at it, or its changes would go on
    // refreshing the title shown here.
    if (app_) {
        disconnect(app_, nullptr, this, nullptr);
        disconnect(app_->activeSession(), nullptr, this, nullptr);
        disconnect(app_->availableModels(), nullptr, this, nullptr);
    }
    app_ = app;
    if (app_) {
        connect(app_->activeSession(), &ShownSession::changed, this, &QuickAskSession::modelChanged);
        ModelChoiceListModel* models = app_->availableModels();
        // `modelId` and `modelTitle` are computed from this list on each read and keep no copy, so
        // any change to its rows may change either.
        connect(models, &QAbstractItemModel::modelReset, this, &QuickAskSession::modelChanged);
        connect(models, &QAbstractItemModel::rowsInserted, this, &QuickAskSession::modelChanged);
        connect(models, &QAbstractItemModel::rowsRemoved, this, &QuickAskSession::modelChanged);
        connect(models, &QAbstractItemModel::rowsMoved, this, &QuickAskSession::modelChanged);
        connect(models, &QAbstractItemModel::dataChanged, this, &QuickAskSession::modelChanged);
        if (!hasRoute_) {
            environment_.route = routeThrough(app_->coreServices());
            hasRoute_ = true;
        }
        readCatalogueDefault();
    }
    emit appChanged();
    emit modelChanged();
}

void QuickAskSession::setDraft(const QString& draft) {
    if (draft_ != draft) {
        draft_ = draft;
        emit draftChanged();
    }
}

// Trims as `send` does, so a draft of blanks alone neither enables sending nor gets sent.
bool QuickAskSession::canSend() const {
    return !draft_.trimmed().isEmpty();
}

QString QuickAskSession::modelId() const {
    if (app_) {
        // A session whose model is empty counts as having none, and the choice falls through to
        // the list.
        if (const auto& snapshot = app_->activeSessionSnapshot(); snapshot && !snapshot->model.empty()) {
            return QString::fromStdString(snapshot->model);
        }
        const std::vector<ModelChoice>& choices = app_->availableModels()->choices();
        const auto preferred = std::find_if(choices.begin(), choices.end(),
                                            [](const ModelChoice& choice) { return choice.isDefault; });
        // With the choices a, b (default) and c this gives b; with no default marked, the next
        // step gives a.
        if (preferred != choices.end()) {
            return QString::fromStdString(preferred->id);
        }
        if (!choices.empty()) {
            return QString::fromStdString(choices.front().id);
        }
    }
    // Stays empty until the background read has come back, so callers must cope with an empty id.
    return QString::fromStdString(catalogueDefault_);
}

QString QuickAskSession::modelTitle() const {
    const QString id = modelId();
    if (app_) {
        const std::string wanted = id.toStdString();
        for (const ModelChoice& choice : app_->availableModels()->choices()) {
            if (choice.id == wanted) {
                return QString::fromStdString(choice.title);
            }
        }
    }
    return id;
}

QString QuickAskSession::subtitle() const {
    return QStringLiteral("Side chat · ") + modelTitle();
}

void QuickAskSession::send() {
    // While an answer streams, the same call means stop: the draft is left as it is and is not
    // sent.
    if (isStreaming_) {
        stop();
        return;
    }
    const QString question = draft_.trimmed();
    if (question.isEmpty()) {
        return;
    }
    setDraft(QString());
    messages_.append({QString::fromStdString(makeUuid()), QuickAskMessage::Role::user, question, false, {}});
    const QString answerId = QString::fromStdString(makeUuid());
    // The answer's row exists before its thread starts, because streamed text is added by looking
    // up this id and would be dropped if no row had it.
    messages_.append({answerId, QuickAskMessage::Role::assistant, QString(), true, {}});
    setStreaming(true);
    // With neither a session nor a model list, the answer's thread reads the catalogue's default.
    const QString model = modelId();
    start(answerId, model.isEmpty() ? std::nullopt : std::optional<std::string>(model.toStdString()));
}

void QuickAskSession::start(const QString& answerId, std::optional<std::string> model) {
    // The executor is made on first need and then kept, so answers and catalogue reads post
    // through the same one.
    if (!environment_.main) {
        environment_.main = std::make_shared<QtMainExecutor>(this);
    }
    Answer answer;
    answer.generation = generations_.next();
    answer.messageId = answerId;
    answer.mailbox = std::make_shared<TextMailbox>();
    answer.task = std::make_unique<Task>();
    // Makes this answer the current one; from here on, posts of any earlier answer fail the
    // generation check. Since 0 means no answer, the generator must not hand out 0.
    streamGeneration_ = answer.generation;

    QuickAskQuestion question{quickAskHistory(messages_.messages(), answerId), std::move(model),
                              app_ ? providerOf(*app_) : InferenceProviderKind::zori};
    // The thread works on its own copies of the route, executor, mailbox and question. It uses
    // `this` only to pass it on to the posted calls, so the session's fields are not read off the
    // main thread.
    answer.task->start([this, route = environment_.route, main = environment_.main, mailbox = answer.mailbox,
                        generation = answer.generation, answerId,
                        question = std::move(question)](std::stop_token stop) {
        const QuickAskEnding ending =
            route.stream ? streamQuickAskAnswer(route, question, stop,
                                                [&](const std::string& text) {
                                                    // A delta leads to a post only when the mailbox asks
                                                    // for one. Text added in between is picked up by a
                                                    // post already on its way, which keeps a fast stream
                                                    // from flooding the event loop.
                                                    if (mailbox->append(text)) {
                                                        main->post([this, generation, answerId, mailbox] {
                                                            showText(generation, answerId, mailbox);
                                                        });
                                                    }
                                                })
                         : QuickAskEnding{QuickAskEnding::Kind::failed, "Quick Ask has no model to ask"};
        // Posted after the reading is over, whatever its outcome, so `end` runs behind the text
        // posts made before it.
        main->post([this, generation, answerId, ending] { end(generation, answerId, ending); });
    });
    // Posts to the default executor wait for the event loop, so `end` cannot look for this entry
    // before it is stored.
    answers_.push_back(std::move(answer));
}

void QuickAskSession::showText(std::uint64_t generation, const QString& answerId,
                               const std::shared_ptr<TextMailbox>& mailbox) {
    // The mailbox is emptied even when the text is then dropped for being out of date.
    const std::string text = mailbox->take();
    // A stopped answer shows nothing more; a cleared one is no longer there to show it.
    if (generation != streamGeneration_) {
        return;
    }
    messages_.update(answerId,
                     [&text](QuickAskMessage& message) { message.text += QString::fromStdString(text); });
}

void QuickAskSession::end(std::uint64_t generation, const QString& answerId, const QuickAskEnding& ending) {
    // Say answer 4 was stopped and answer 5 sent: the ending of 4 skips this block and goes on to
    // remove only its own entry.
    if (generation == streamGeneration_) {
        messages_.update(answerId, [&ending](QuickAskMessage& message) {
            // A failure is noted even under partial text, but a cancellation only under an empty
            // answer, where nothing else would show what happened.
            if (ending.kind == QuickAskEnding::Kind::failed) {
                message.error = QString::fromStdString(ending.error);
            } else if (ending.kind == QuickAskEnding::Kind::cancelled && message.text.isEmpty()) {
                message.error = cancelledNote;
            }
        });
        // Only the current answer's end frees the session: after a stop and a new question, the
        // stopped answer ending late leaves the new one streaming, with its stop control.
        streamGeneration_ = 0;
        setStreaming(false);
    }
    messages_.update(answerId, [](QuickAskMessage& message) { message.isStreaming = false; });
    // Its thread posted this last thing before returning.
    std::erase_if(answers_, [generation](const Answer& answer) { return answer.generation == generation; });
}

void QuickAskSession::stop() {
    if (streamGeneration_ != 0) {
        // The task is only asked to stop and its entry is kept. Destroying it here would join the
        // thread and hold up the GUI until the stream gave way.
        for (Answer& answer : answers_) {
            if (answer.generation == streamGeneration_) {
                answer.task->cancel();
            }
        }
        // Reset only after the loop, which finds the task by this number. Text posts still queued
        // now fail the generation check.
        streamGeneration_ = 0;
    }
    setStreaming(false);
    const auto& messages = messages_.messages();
    // The message is closed here rather than in `end`, so the view need not wait for the thread.
    // With no answer streaming, nothing is changed.
    if (!messages.empty() && messages.back().role == QuickAskMessage::Role::assistant &&
        messages.back().isStreaming) {
        messages_.update(messages.back().id, [](QuickAskMessage& message) {
            message.isStreaming = false;
            if (message.text.isEmpty()) {
                message.error = cancelledNote;
            }
        });
    }
}

void QuickAskSession::clear() {
    // Stopping comes first, while the answer is still in the list; posts arriving after the clear
    // find neither a current generation nor a message with their id.
    stop();
    messages_.clear();
    setDraft(QString());
}

void QuickAskSession::setStreaming(bool value) {
    if (isStreaming_ != value) {
        isStreaming_ = value;
        emit isStreamingChanged();
    }
}

void QuickAskSession::readCatalogueDefault() {
    std::shared_ptr<Executor> workers =
        environment_.workers ? environment_.workers : (app_ ? app_->executors().workers : nullptr);
    // Without workers or a way to read the default this does nothing; `setApp` calls it again once
    // the app model can supply both.
    if (!workers || !environment_.route.defaultModelId) {
        return;
    }
    if (!environment_.main) {
        environment_.main = std::make_shared<QtMainExecutor>(this);
    }
    // The read runs on a worker so that it cannot block the GUI, and its result is stored from a
    // post to the main executor, where `modelId` reads it.
    workers->post([this, read = environment_.route.defaultModelId, main = environment_.main] {
        std::string id = read();
        main->post([this, id = std::move(id)] {
            if (catalogueDefault_ != id) {
                catalogueDefault_ = id;
                emit modelChanged();
            }
        });
    });
}

} // namespace kestrune
