/*
 * Derives the shown transcript and status from the getters an engine implements, and merges
 * dictated text into a draft.
 */
#include "ComposerVoiceCapture.hpp"

namespace kestrune {

QString ComposerVoiceCapture::transcript() const {
    const QString interim = interimText().trimmed();
    return interim.isEmpty() ? committedText().trimmed() : interim;
}

std::optional<QString> ComposerVoiceCapture::statusLabel() const {
    switch (phase()) {
    case Phase::idle:
        return std::nullopt;
    case Phase::requestingPermission:
        return QStringLiteral("Requesting microphone access…");
    case Phase::connecting:
        return QStringLiteral("Connecting Zori voice…");
    case Phase::listening:
        // Tests the untrimmed text, unlike `transcript`, so interim text of blanks alone is still
        // shown here.
        if (!interimText().isEmpty()) {
            return interimText();
        }
        return backend() == Backend::zori ? QStringLiteral("Listening (Zori)…")
                                          : QStringLiteral("Listening…");
    case Phase::stopping:
        return QStringLiteral("Finishing…");
    case Phase::failed:
        return failureMessage();
    }
    // Reached only by a value outside the enum, as every phase returns above.
    return std::nullopt;
}

QString ComposerVoiceCapture::join(const QString& draft, const QString& addition) {
    // Blank speech leaves the draft exactly as it was. "fix the" with " bug " gives "fix the bug",
    // and a draft ending in a line break gets no extra space.
    const QString text = addition.trimmed();
    if (text.isEmpty()) {
        return draft;
    }
    if (draft.isEmpty()) {
        return text;
    }
    if (draft.endsWith(QLatin1Char(' ')) || draft.endsWith(QLatin1Char('\n'))) {
        return draft + text;
    }
    return draft + QLatin1Char(' ') + text;
}

} // namespace kestrune
