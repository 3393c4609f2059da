#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace kestrune {

class DestinationCredentials;

// The composer's dictation engine as the composer bar sees it: one per session screen. A capture
// that ends with text hands it over through `committedText` and a new `commitToken`; the bar merges
// it into the draft and empties `committedText`. Everything runs on the GUI thread.
class ComposerVoiceCapture {
  public:
    enum class Phase { failed, idle, requestingPermission, connecting, listening, stopping };
    // The vendor's streaming speech-to-text, or the local speech recognition it falls back to.
    enum class Backend { zori, local };

    // What a start may use; the bar passes it before every toggle that may start a capture.
    struct Settings {
        // The account's credential; it goes to the speech service of `apiBaseURL`.
        std::shared_ptr<const DestinationCredentials> credentials;
        QString apiBaseURL;
        bool forceLocal = false;
    };

    virtual ~ComposerVoiceCapture() = default;

    virtual Phase phase() const = 0;
    // The failure's text while `phase` is failed.
    virtual QString failureMessage() const = 0;
    // The running capture's backend; none while idle or before one is chosen.
    virtual std::optional<Backend> backend() const = 0;
    virtual QString interimText() const = 0;
    virtual QString committedText() const = 0;
    virtual void clearCommittedText() = 0;
    virtual std::uint64_t commitToken() const = 0;

    virtual void configure(Settings settings) = 0;
    // Finishes a running capture (its text then arrives by commit), else starts one.
    virtual void toggle() = 0;
    // Ends at once without committing.
    virtual void stop() = 0;
    // Ends at once and answers the transcript instead of committing it.
    virtual QString stopAndTakeTranscript() = 0;

    // Called after any change of what the getters answer.
    void setOnChanged(std::function<void()> onChanged) { onChanged_ = std::move(onChanged); }

    // The interim text trimmed when there is one, else the committed text trimmed.
    QString transcript() const;
    // The composer's status text: none while idle.
    std::optional<QString> statusLabel() const;
    // `addition` merged into `draft`: trimmed, after one space unless the draft is empty or ends in
    // a space or a line break.
    static QString join(const QString& draft, const QString& addition);

  protected:
    void changed() {
        if (onChanged_) {
            onChanged_();
        }
    }

  private:
    std::function<void()> onChanged_;
};

} // namespace kestrune
