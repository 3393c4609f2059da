// Image and video requests from the composer ("/imagine"), made by the media service beside the
// session's turn and reported as a card in the session that asked.
#include "App/AppModel.hpp"

#include "Accounts/AuthService.hpp"
#include "Engine/CoreServices.hpp"
#include "Engine/Session/SessionActor.hpp"
#include "Model/Configuration/ConfigStore.hpp"

namespace kestrune {

namespace {

constexpr std::string_view onDeviceRefusal = "Media generation needs **Zori (vEZ)**. Switch provider in "
                                             "Settings \u2192 Intelligence, or sign in with vEZ.";

} // namespace

void AppModel::generateMedia(const QString& sessionId, const QString& prompt, bool video) {
    // Without a session there is nowhere to put the card, so the request is dropped without a
    // status message.
    if (sessionId.isEmpty()) {
        return;
    }
    runMedia(sessionId.toStdString(), prompt.toStdString(), video);
}

// The strings are taken by value because the flow outlives the caller's temporaries once it
// suspends.
AppFlow AppModel::runMedia(std::string sessionId, std::string prompt, bool video) {
    auto lookup = lookUpSession(sessionId);
    std::shared_ptr<SessionActor> session = adoptSession(co_await lookup);
    if (!session) {
        co_return;
    }
    const std::string kind = video ? "Video" : "Image";
    std::string cardTitle = kind;
    std::string cardBody;
    QString status;
    // The on-device provider sends no request: the refusal becomes the card's body and goes out
    // through the same path as a result.
    if (inferenceProvider_ == Enums::InferenceProvider::AppleIntelligence) {
        cardTitle = video ? "Vodidiz video" : "Vodidiz";
        cardBody = std::string(onDeviceRefusal);
        status = QStringLiteral("Vodidiz requires Zori");
    } else {
        // The folder is read on the session's strand and copied out, so the worker below never
        // touches the actor.
        auto folderJob = onStrand(session, [session] { return session->currentSummary().summary.info.cwd; });
        const std::string cwd = co_await folderJob;
        setStatusMessage(video ? QStringLiteral("Generating video…") : QStringLiteral("Generating image…"));
        // The prompt is copied rather than moved, as the card quotes it afterwards. The stop token
        // lets the model end the request along with its other flows.
        auto generateJob =
            offMain([&core = services_.core, prompt, sessionId, cwd, video, stop = stopFlows_.get_token()] {
                const std::string apiBase = core.config().config().baseURL;
                MediaGenClient& media = *core.tools().media();
                return video ? media.generateVideo(prompt, sessionId, cwd, *core.vendorCredentials(), apiBase,
                                                   stop)
                             : media.generateImage(prompt, sessionId, cwd, *core.vendorCredentials(), apiBase,
                                                   stop);
            });
        // A failure does not end the flow; its text becomes both card and status. For an image the
        // title is "Image" either way, but the status is "Image ready" only on success.
        try {
            const std::string saved = co_await generateJob;
            cardBody = "**Prompt:** " + prompt + "\n\nSaved: `" + saved + "`";
            status = QString::fromStdString(kind + " ready");
        } catch (const std::exception& error) {
            cardBody = error.what();
            status = QString::fromUtf8(error.what());
        }
    }
    // Card and snapshot share one strand job, so the snapshot already holds the card. It is added
    // to the session that asked, even if another is shown by now.
    auto cardJob = onStrand(session, [session, cardTitle, cardBody] {
        session->appendNoteCard(cardTitle, cardBody);
        return session->snapshot();
    });
    showIfBound(session, co_await cardJob);
    // Set whether or not the session is still shown, so the "Generating…" line does not linger.
    setStatusMessage(status);
}

} // namespace kestrune
