/*
 * Finds the image in an answer body by trying its possible places in a fixed order. Embedded bytes
 * in the first "data" entry win outright; otherwise an address and the object's own bytes may both
 * be returned, the latter as a fallback.
 */
#include "Tools/Media/ImageAnswer.hpp"

#include "Support/Base64.hpp"
#include "Support/Json.hpp"

namespace kestrune {

namespace {

constexpr std::size_t smallestRawImage = 101;

std::optional<std::string> decodedImage(const Json& object) {
    const Json* text = jsonMember(object, "b64_json");
    if (!text || !text->is_string())
        return std::nullopt;
    auto bytes = base64Decode(text->get_ref<const std::string&>());
    if (!bytes || bytes->empty())
        return std::nullopt;
    return bytes;
}

bool isRawJpeg(std::string_view body) {
    // The size test comes first, so reading the first two bytes stays within the body.
    return body.size() >= smallestRawImage && static_cast<unsigned char>(body[0]) == 0xFF &&
           static_cast<unsigned char>(body[1]) == 0xD8;
}

} // namespace

ImageAnswer parseImageAnswer(std::string_view body) {
    std::optional<Json> parsed = parseJson(body);
    if (!parsed || !parsed->is_object()) {
        if (isRawJpeg(body))
            return {std::nullopt, std::string(body)};
        // Both fields stay empty, which callers must take as no image.
        return {};
    }
    ImageAnswer answer;
    const Json* data = jsonMember(*parsed, "data");
    if (data && data->is_array() && !data->empty() && data->front().is_object()) {
        const Json& first = data->front();
        // Returning here leaves `url` unset even when the entry has one, so no download follows.
        if (auto bytes = decodedImage(first))
            return {std::nullopt, std::move(bytes)};
        const Json* url = jsonMember(first, "url");
        if (url && url->is_string())
            answer.url = url->get<std::string>();
    }
    answer.bytes = decodedImage(*parsed);
    return answer;
}

} // namespace kestrune
