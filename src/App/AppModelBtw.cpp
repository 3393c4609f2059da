// Side questions: answered from the session's recent conversation beside its turn, shown in the
// panel and added to the session as a "BTW" card.
#include "App/AppModel.hpp"

#include "Engine/CoreServices.hpp"
#include "Engine/Session/SessionActor.hpp"

namespace kestrune {

namespace {

constexpr std::size_t transcriptCharacters = 3500;

struct BtwContext {
    std::filesystem::path cwd;
    std::string model;
    std::string transcript;
};

} // namespace

void AppModel::askBtw(const QString& sessionId, const QString& question) {
    if (sessionId.isEmpty()) {
        return;
    }
    runBtw(sessionId.toStdString(), question.toStdString());
}

void AppModel::dismissBtw() {
    assign(btwQuestion_, QString(), &AppModel::btwQuestionChanged);
    assign(btwAnswer_, QString(), &AppModel::btwAnswerChanged);
    assign(btwStreaming_, false, &AppModel::btwStreamingChanged);
}

// Questions are numbered: an answer (or failure) writes the panel only while its question is the
// newest, so an older answer arriving late never lands under a newer question. Each answer still
// adds its card to the session it was asked in.
AppFlow AppModel::runBtw(std::string sessionId, std::string question) {
    auto lookup = lookUpSession(sessionId);
    std::shared_ptr<SessionActor> session = adoptSession(co_await lookup);
    if (!session) {
        co_return;
    }
    const std::uint64_t ticket = ++btwTicket_;
    assign(btwQuestion_, QString::fromStdString(question), &AppModel::btwQuestionChanged);
    assign(btwAnswer_, QString(), &AppModel::btwAnswerChanged);
    assign(btwStreaming_, true, &AppModel::btwStreamingChanged);
    const auto isNewest = [this, ticket] { return ticket == btwTicket_; };

    // The conversation is loaded first: cards shown from the cache come without it.
    auto contextJob = onStrand(session, [session] {
        session->ensureHistory();
        const SessionActor::CurrentSummary current = session->currentSummary();
        return BtwContext{current.summary.info.cwd, current.model,
                          session->transcriptText(transcriptCharacters)};
    });
    BtwContext context = co_await contextJob;

    auto askJob = offMain([&core = services_.core, question, sessionId, context = std::move(context),
                           stop = stopFlows_.get_token()] {
        return core.btw().ask(question, sessionId, context.cwd, context.model, context.transcript,
                              core.config(), stop);
    });
    std::string answer;
    try {
        answer = co_await askJob;
    } catch (const std::exception& error) {
        if (isNewest()) {
            assign(btwAnswer_, QString::fromUtf8(error.what()), &AppModel::btwAnswerChanged);
            assign(btwStreaming_, false, &AppModel::btwStreamingChanged);
            setStatusMessage(QStringLiteral("BTW failed"));
        }
        co_return;
    }
    if (isNewest()) {
        assign(btwAnswer_, QString::fromStdString(answer), &AppModel::btwAnswerChanged);
        assign(btwStreaming_, false, &AppModel::btwStreamingChanged);
    }
    auto cardJob = onStrand(session, [session, question = std::move(question), answer = std::move(answer)] {
        session->appendBtwCard(question, answer);
        return session->snapshot();
    });
    showIfBound(session, co_await cardJob);
    if (isNewest()) {
        setStatusMessage(QStringLiteral("BTW answered"));
    }
}

} // namespace kestrune
