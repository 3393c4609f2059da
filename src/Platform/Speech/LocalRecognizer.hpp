#pragma once

#include "Platform/Speech/SpeechDecoder.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct ps_decoder_s;

namespace kestrune {

struct Pocketsphinx;

// One installed pocketsphinx model: its acoustic model folder, language model and dictionary.
struct SpeechModelFiles {
    // The folder's name, a lower-case language tag ("en-us").
    std::string name;
    std::filesystem::path acousticModel;
    std::filesystem::path languageModel;
    std::filesystem::path dictionary;
};

// Where the pocketsphinx packages put their models (one folder per language tag).
std::filesystem::path installedSpeechModels();

// The model for `locale` ("de_DE.UTF-8", "en-GB", "fr"): the locale's own (its full tag, else its
// language), else en-us; nullopt when none of them is complete under `root`. Reads no model.
std::optional<SpeechModelFiles> findSpeechModel(const std::filesystem::path& root, const std::string& locale);

// Speech to text on this computer, over pocketsphinx. Loading takes about half a second and 100 MB, so
// one instance serves every dictation. A long dictation is cut where the speaker pauses: each finished
// piece is decoded apart, which keeps the search (and each hypothesis) small.
class LocalRecognizer : public SpeechDecoder {
  public:
    // Loads the model. Throws SpeechDecoderError.
    explicit LocalRecognizer(const SpeechModelFiles& model);
    ~LocalRecognizer() override;
    LocalRecognizer(const LocalRecognizer&) = delete;
    LocalRecognizer& operator=(const LocalRecognizer&) = delete;

    const std::string& modelName() const { return modelName_; }

    void reset() override;
    void feed(const std::int16_t* samples, std::size_t count) override;
    std::string hypothesis() override;
    std::string finish() override;

  private:
    void beginPiece();
    // Ends the decoder's utterance and returns its text.
    std::string endPiece();
    std::string joinedWith(const std::string& last) const;

    std::string modelName_;
    const Pocketsphinx* api_;
    ps_decoder_s* decoder_ = nullptr;
    bool inUtterance_ = false;
    bool heardSpeech_ = false;
    std::vector<std::string> pieces_;
};

} // namespace kestrune
