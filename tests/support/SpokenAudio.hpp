#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::testkit {

// The phrase the recogniser's tests have flite speak: plain words it says clearly.
inline const std::string spokenPhrase = "please open the file and read the first line";

// `text` spoken by flite's slt voice: 16 kHz mono 16-bit samples; nullopt when flite is not installed.
std::optional<std::vector<std::int16_t>> speakWithFlite(const std::string& text);

// The samples as floats in [-1, 1), repeated `repeat` times each (a higher rate) over `channels`
// interleaved channels.
std::vector<float> floatFrames(const std::vector<std::int16_t>& samples, int repeat = 1, int channels = 1);

// Words to insert, delete or replace to turn `heard` into `expected`.
std::size_t wordErrors(const std::string& expected, const std::string& heard);

} // namespace kestrune::testkit
