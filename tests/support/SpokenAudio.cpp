/*
 * Has the flite program speak a text into a WAV file, takes the samples out of it, converts
 * samples to float frames and counts the word differences between two texts. The functions share
 * no state; the samples of speakWithFlite can go straight into floatFrames.
 */
#include "support/SpokenAudio.hpp"

#include "Support/Process.hpp"
#include "support/TempDir.hpp"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace kestrune::testkit {

namespace {

std::vector<std::string> words(const std::string& text) {
    std::istringstream stream(text);
    return {std::istream_iterator<std::string>(stream), std::istream_iterator<std::string>()};
}

// The samples of a canonical 16-bit PCM WAV file: the "data" chunk, wherever it starts.
std::vector<std::int16_t> wavSamples(const std::string& bytes) {
    // Skips "RIFF", the file size and "WAVE", 12 bytes in all, to reach the first chunk.
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        std::uint32_t size = 0;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (bytes.compare(at, 4, "data") == 0) {
            // The smaller of the stated size and the bytes present, so a cut-off file yields the
            // samples it has.
            const std::size_t count = std::min<std::size_t>(size, bytes.size() - at - 8) / 2;
            std::vector<std::int16_t> samples(count);
            std::memcpy(samples.data(), bytes.data() + at + 8, count * 2);
            return samples;
        }
        // Chunks are padded to an even length: a size of 5 moves on 8 + 5 + 1 = 14 bytes.
        at += 8 + size + (size & 1);
    }
    return {};
}

} // namespace

std::optional<std::vector<std::int16_t>> speakWithFlite(const std::string& text) {
    const std::filesystem::path flite = "/usr/bin/flite";
    if (!std::filesystem::exists(flite)) {
        return std::nullopt;
    }
    TempDir folder;
    ProcessRequest request;
    request.executable = flite;
    request.arguments = {"-voice", "slt", "-t", text, "-o", (folder / "spoken.wav").string()};
    request.workingDirectory = folder.path();
    request.timeout = std::chrono::seconds(30);
    if (runProcess(request).exitCode != 0) {
        return std::nullopt;
    }
    std::ifstream file(folder / "spoken.wav", std::ios::binary);
    return wavSamples(std::string(std::istreambuf_iterator<char>(file), {}));
}

std::vector<float> floatFrames(const std::vector<std::int16_t>& samples, int repeat, int channels) {
    std::vector<float> frames;
    frames.reserve(samples.size() * static_cast<std::size_t>(repeat * channels));
    for (std::int16_t sample : samples) {
        // With `repeat` 3 and two channels each sample is written 6 times, which makes 3 stereo
        // frames.
        for (int i = 0; i < repeat * channels; ++i) {
            frames.push_back(static_cast<float>(sample) / 32768.0f);
        }
    }
    return frames;
}

std::size_t wordErrors(const std::string& expected, const std::string& heard) {
    const auto a = words(expected);
    const auto b = words(heard);
    std::vector<std::size_t> row(b.size() + 1);
    // Edit distance over words, kept in a single row: row[j] is the cost between the first i words
    // of `a` and the first j of `b`. With i at 0 that is j.
    for (std::size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // Saved before it is overwritten, as the next column needs it as its diagonal.
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

} // namespace kestrune::testkit
