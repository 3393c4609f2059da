/*
 * Picks an installed model for a locale and turns samples into text by driving pocketsphinx
 * through functions looked up at run time. feed opens a decoder utterance when none is open; a
 * pause after recognised speech closes it and puts its text in pieces_. hypothesis joins those
 * pieces with the running guess, and finish closes the last piece, returns the joined text and
 * empties the list. inUtterance_ tells whether the decoder is between start and end, and so
 * whether there is anything to end or a guess to ask for. Nothing here locks, so calls must not
 * overlap.
 */
#include "Platform/Speech/LocalRecognizer.hpp"

#include "Support/SharedLibrary.hpp"

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

#include <cctype>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

// "de_DE.UTF-8@euro" -> "de-de"; "C" and "POSIX" name no language.
std::string languageTag(const std::string& locale) {
    std::string tag;
    for (char c : locale) {
        if (c == '.' || c == '@') {
            break;
        }
        // tolower is undefined for negative values, which a plain char may hold, hence the cast.
        tag.push_back(c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    // Compared after the cut, so "C.UTF-8" also arrives here as "c" and yields an empty tag.
    if (tag == "c" || tag == "posix") {
        tag.clear();
    }
    return tag;
}

std::optional<fs::path> firstFile(const fs::path& folder, std::initializer_list<std::string> names) {
    std::error_code error;
    for (const std::string& name : names) {
        // The error_code overload returns false where the other would throw, so an unreadable path
        // counts as absent. The order of `names` is the order of preference.
        if (fs::is_regular_file(folder / name, error)) {
            return folder / name;
        }
    }
    return std::nullopt;
}

std::optional<SpeechModelFiles> modelNamed(const fs::path& root, const std::string& name) {
    const fs::path folder = root / name;
    std::error_code error;
    if (!fs::is_regular_file(folder / name / "mdef", error)) {
        return std::nullopt;
    }
    auto languageModel = firstFile(folder, {name + ".lm.bin", name + ".lm"});
    auto dictionary = firstFile(folder, {"cmudict-" + name + ".dict", name + ".dict"});
    if (!languageModel || !dictionary) {
        return std::nullopt;
    }
    return SpeechModelFiles{name, folder / name, *languageModel, *dictionary};
}

} // namespace

// pocketsphinx (with sphinxbase, LAPACK and BLAS), opened at the first dictation that uses it:
// linked, it would be mapped into every run.
struct Pocketsphinx {
    SharedLibrary library{"libpocketsphinx.so.3"};
    KESTRUNE_LIBRARY_FUNCTION(library, err_set_logfp);
    KESTRUNE_LIBRARY_FUNCTION(library, ps_args);
    KESTRUNE_LIBRARY_FUNCTION(library, cmd_ln_init);
    KESTRUNE_LIBRARY_FUNCTION(library, cmd_ln_free_r);
    KESTRUNE_LIBRARY_FUNCTION(library, ps_init);
    KESTRUNE_LIBRARY_FUNCTION(library, ps_free);
    KESTRUNE_LIBRARY_FUNCTION(library, ps_start_utt);
    KESTRUNE_LIBRARY_FUNCTION(library, ps_end_utt);
    KESTRUNE_LIBRARY_FUNCTION(library, ps_process_raw);
    KESTRUNE_LIBRARY_FUNCTION(library, ps_get_in_speech);
    KESTRUNE_LIBRARY_FUNCTION(library, ps_get_hyp);

    Pocketsphinx() {
        // It reports every step of its work on standard error; errors come back as return values.
        if (library.error().empty())
            err_set_logfp(nullptr);
    }

    // Throws SpeechDecoderError when the library or one of its functions is missing.
    static const Pocketsphinx& get() {
        // Built once, so a failed load is not tried again: later calls throw the same error.
        static const Pocketsphinx pocketsphinx;
        if (!pocketsphinx.library.error().empty())
            throw SpeechDecoderError("The speech recogniser is not installed: " +
                                     pocketsphinx.library.error());
        return pocketsphinx;
    }
};

fs::path installedSpeechModels() {
    return KESTRUNE_POCKETSPHINX_MODELDIR;
}

// "de_DE.UTF-8" tries de-de, de and en-us in that order. A tag without a dash, such as "fr", is
// simply tried twice.
std::optional<SpeechModelFiles> findSpeechModel(const fs::path& root, const std::string& locale) {
    std::vector<std::string> names;
    const std::string tag = languageTag(locale);
    if (!tag.empty()) {
        names.push_back(tag);
        names.push_back(tag.substr(0, tag.find('-')));
    }
    names.push_back("en-us");
    for (const std::string& name : names) {
        // The names come from the locale and become folder names, so those that would lead out of
        // `root` are skipped. A locale like "_DE" gives the tag "-de", whose language part is
        // empty.
        if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
            continue;
        }
        if (auto model = modelNamed(root, name)) {
            return model;
        }
    }
    return std::nullopt;
}

// Pocketsphinx::get() throws before a decoder exists. A constructor that throws never reaches the
// destructor, so the destructor can count on a loaded decoder_.
LocalRecognizer::LocalRecognizer(const SpeechModelFiles& model)
    : modelName_(model.name), api_(&Pocketsphinx::get()) {
    const std::string acoustic = model.acousticModel.string();
    const std::string language = model.languageModel.string();
    const std::string dictionary = model.dictionary.string();
    cmd_ln_t* config = api_->cmd_ln_init(nullptr, api_->ps_args(), TRUE, "-hmm", acoustic.c_str(), "-lm",
                                         language.c_str(), "-dict", dictionary.c_str(), nullptr);
    if (config == nullptr) {
        throw SpeechDecoderError("The speech model " + model.name + " could not be configured.");
    }
    decoder_ = api_->ps_init(config);
    // The decoder keeps its own reference to the configuration, so this one is dropped right away,
    // before the null check, which frees it on failure too.
    api_->cmd_ln_free_r(config);
    if (decoder_ == nullptr) {
        throw SpeechDecoderError("The speech model " + model.name + " could not be loaded.");
    }
}

LocalRecognizer::~LocalRecognizer() {
    if (inUtterance_) {
        api_->ps_end_utt(decoder_);
    }
    api_->ps_free(decoder_);
}

// Ends an open utterance without asking for its text, so the words in progress are lost on
// purpose. The loaded model stays ready for the next feed.
void LocalRecognizer::reset() {
    if (inUtterance_) {
        api_->ps_end_utt(decoder_);
        inUtterance_ = false;
    }
    heardSpeech_ = false;
    pieces_.clear();
}

void LocalRecognizer::beginPiece() {
    if (api_->ps_start_utt(decoder_) < 0) {
        throw SpeechDecoderError("The speech decoder could not start.");
    }
    // Set only after a successful start; after a failure no later call tries to end an utterance
    // that never began.
    inUtterance_ = true;
    heardSpeech_ = false;
}

// Needs an open utterance. The text is read after ps_end_utt because ending runs the decoder's
// final search passes, which can change the last guess. It belongs to the decoder, so it is copied
// into the result.
std::string LocalRecognizer::endPiece() {
    api_->ps_end_utt(decoder_);
    inUtterance_ = false;
    heardSpeech_ = false;
    const char* text = api_->ps_get_hyp(decoder_, nullptr);
    return text != nullptr ? text : "";
}

void LocalRecognizer::feed(const std::int16_t* samples, std::size_t count) {
    // An empty buffer returns before beginPiece, so it opens no utterance.
    if (count == 0) {
        return;
    }
    if (!inUtterance_) {
        beginPiece();
    }
    // The two FALSE arguments ask for the search to run now and say that this buffer is not the
    // whole utterance.
    if (api_->ps_process_raw(decoder_, samples, count, FALSE, FALSE) < 0) {
        throw SpeechDecoderError("The speech decoder could not read the audio.");
    }
    const bool inSpeech = api_->ps_get_in_speech(decoder_) != 0;
    if (inSpeech) {
        heardSpeech_ = true;
        return;
    }
    if (!heardSpeech_) {
        return;
    }
    // A pause after speech ends the piece, unless nothing was recognised yet: voice detection
    // often fires on the first second of noise, and a piece cut there would lose the words after it.
    heardSpeech_ = false;
    // With an empty guess the utterance stays open and keeps its audio; the next cut needs new
    // speech and another pause.
    const char* partial = api_->ps_get_hyp(decoder_, nullptr);
    if (partial == nullptr || *partial == '\0') {
        return;
    }
    std::string piece = endPiece();
    // The final passes may leave no text although the partial guess had some.
    if (!piece.empty()) {
        pieces_.push_back(std::move(piece));
    }
}

// Puts single spaces between non-empty parts: the pieces "open" and "the door" with an empty
// `last` give "open the door".
std::string LocalRecognizer::joinedWith(const std::string& last) const {
    std::string text;
    for (const std::string& piece : pieces_) {
        text += text.empty() ? piece : " " + piece;
    }
    if (!last.empty()) {
        text += text.empty() ? last : " " + last;
    }
    return text;
}

std::string LocalRecognizer::hypothesis() {
    // After an utterance ends, the decoder still returns that piece's text, which feed has already
    // stored; asking then would repeat it.
    const char* partial = inUtterance_ ? api_->ps_get_hyp(decoder_, nullptr) : nullptr;
    return joinedWith(partial != nullptr ? partial : "");
}

std::string LocalRecognizer::finish() {
    std::string last = inUtterance_ ? endPiece() : std::string();
    std::string text = joinedWith(last);
    pieces_.clear();
    return text;
}

} // namespace kestrune
