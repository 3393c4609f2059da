/*
 * Flattens a conversation into the two texts the on-device model takes, and loads attached images
 * from data URLs and local files. System messages go only into the instructions, the other roles
 * only into the prompt, as labelled blocks. The prompt mentions images as counted notes, while
 * promptImages() loads their bytes and so supplies the number for retryPrompt(). An image that
 * cannot be loaded is left out without an error.
 */
#include "Inference/OnDevice/ApplePrompt.hpp"

#include "Support/Base64.hpp"
#include "Support/Files.hpp"
#include "Support/Text.hpp"
#include "Support/UrlEncoding.hpp"

#include <algorithm>
#include <cstddef>

namespace kestrune {

namespace {

// These two limits apply to loading in promptImages(); the notes in the prompt count each image
// part of a message and follow neither.
constexpr std::size_t userMessagesWithImages = 6;
constexpr std::size_t maxPromptImages = 4;
constexpr std::string_view dataURLLabel = "image";

constexpr std::string_view defaultInstructions =
    "You are Kestrune’s coding assistant on Apple Intelligence (Private Cloud Compute / on‑device). Help "
    "with software engineering. Be concise and accurate. No vEZ Vodidiz or Zori billing.\nYou can see "
    "screenshots and images the user attaches — describe UI, code, and errors you observe in those images.";
constexpr std::string_view providerParagraph =
    "\n\n[Provider] Apple Intelligence — on‑device + Private Cloud Compute (macOS 27).\nMultimodal: "
    "screenshots and images from the composer are included when present.";

// Splits "data:image/jpeg;base64,AAEC" at the first comma into header and payload. The caller has
// checked that there is a comma: without one, comma + 1 would wrap to 0 and the whole URL would be
// taken as payload.
std::optional<ApplePromptImage> loadDataURL(std::string_view url) {
    std::size_t comma = url.find(',');
    std::string_view header = url.substr(0, comma);
    std::string payload;
    for (char c : url.substr(comma + 1)) {
        // Wrapped base64 may contain line feeds and spaces, so these are dropped before decoding;
        // other characters are left for the decoder to judge.
        if (c != '\n' && c != ' ') {
            payload.push_back(c);
        }
    }
    auto bytes = base64Decode(payload);
    if (!bytes || bytes->empty()) {
        return std::nullopt;
    }
    std::string mimeType = "image/png";
    if (header.find("jpeg") != std::string_view::npos || header.find("jpg") != std::string_view::npos) {
        mimeType = "image/jpeg";
    } else if (header.find("webp") != std::string_view::npos) {
        mimeType = "image/webp";
    }
    return ApplePromptImage{std::move(*bytes), std::move(mimeType), std::string(dataURLLabel)};
}

// The path of a "file://" URL, percent-decoded; nullopt when the URL is malformed.
std::optional<std::string> fileURLPath(std::string_view url) {
    std::string_view rest = url.substr(std::string_view("file://").size());
    std::size_t pathStart = rest.find('/');
    if (pathStart == std::string_view::npos) {
        return std::string();
    }
    auto path = percentDecode(rest.substr(pathStart));
    // The file system would read the path only up to a NUL byte: another file than the one named.
    if (!path || path->find('\0') != std::string::npos) {
        return std::nullopt;
    }
    return path;
}

std::optional<ApplePromptImage> loadFile(const std::string& path) {
    std::optional<std::string> bytes;
    // A read error is treated like a missing or empty file, so one bad image does not stop the
    // others from loading.
    try {
        bytes = readFileIfExists(path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!bytes || bytes->empty()) {
        return std::nullopt;
    }
    fs::path location(path);
    // Lowercased so that "Photo.JPG" counts as JPEG. The type comes from the name alone, with PNG
    // as the fallback.
    std::string extension = lowercased(location.extension().string());
    std::string mimeType = "image/png";
    if (extension == ".jpg" || extension == ".jpeg") {
        mimeType = "image/jpeg";
    } else if (extension == ".webp") {
        mimeType = "image/webp";
    } else if (extension == ".heic" || extension == ".heif") {
        mimeType = "image/heic";
    }
    return ApplePromptImage{std::move(*bytes), std::move(mimeType), location.filename().string()};
}

// Looks only at the kind of each part and loads nothing, so the number may be higher than what
// promptImages() returns.
std::size_t imagePartCount(const ConversationMessage& message) {
    return static_cast<std::size_t>(std::count_if(message.parts.begin(), message.parts.end(),
                                                  [](const auto& part) { return part.isImageURL(); }));
}

std::string imageNote(std::size_t count) {
    if (count == 1) {
        return "\n[1 screenshot/image attached — inspect it carefully]";
    }
    return "\n[" + std::to_string(count) + " screenshots/images attached — inspect them carefully]";
}

std::string_view roleLabel(MessageRole role) {
    switch (role) {
    case MessageRole::user:
        return "User";
    case MessageRole::assistant:
        return "Assistant";
    case MessageRole::tool:
        return "Tool";
    // makePrompt() skips system messages before it asks for a label, so the empty label does not
    // reach a prompt.
    case MessageRole::system:
        break;
    }
    return {};
}

} // namespace

// Picks the loader by prefix after trimming, and the prefixes are case-sensitive. Other forms,
// such as a web URL or a relative path, give nullopt, so nothing is fetched from the network.
std::optional<ApplePromptImage> ApplePromptImage::load(std::string_view url) {
    std::string text = trimmed(url);
    if (text.starts_with("data:") && text.find(',') != std::string::npos) {
        return loadDataURL(text);
    }
    if (text.starts_with("file://")) {
        if (auto path = fileURLPath(text)) {
            return loadFile(*path);
        }
        return std::nullopt;
    }
    if (text.starts_with("/")) {
        return loadFile(text);
    }
    return std::nullopt;
}

namespace ApplePrompt {

std::string makeInstructions(const std::vector<ConversationMessage>& messages) {
    std::vector<std::string> systemTexts;
    for (const auto& message : messages) {
        if (message.role == MessageRole::system) {
            systemTexts.push_back(message.content);
        }
    }
    std::string instructions = joined(systemTexts, "\n\n");
    // The default text is used only when the system messages give none; texts "A" and "B" become
    // "A", a blank line and "B". The provider paragraph follows in either case.
    if (instructions.empty()) {
        instructions = defaultInstructions;
    }
    return instructions + std::string(providerParagraph);
}

std::vector<ApplePromptImage> promptImages(const std::vector<ConversationMessage>& messages) {
    // Points into the caller's vector to avoid copying messages; the pointers do not outlive this
    // call.
    std::vector<const ConversationMessage*> userMessages;
    for (const auto& message : messages) {
        if (message.role == MessageRole::user) {
            userMessages.push_back(&message);
        }
    }
    // The comparison guards the unsigned subtraction: 8 user messages skip the first 2, while 3
    // skip none instead of wrapping to a huge number.
    std::size_t skipped =
        userMessages.size() > userMessagesWithImages ? userMessages.size() - userMessagesWithImages : 0;

    std::vector<ApplePromptImage> images;
    for (std::size_t i = skipped; i < userMessages.size(); ++i) {
        for (const auto& part : userMessages[i]->parts) {
            if (!part.isImageURL()) {
                continue;
            }
            if (auto image = ApplePromptImage::load(part.value)) {
                images.push_back(std::move(*image));
            }
        }
    }
    // Drops from the front so that the newest stay: of 6 loaded images the first 2 go. Images that
    // failed to load take up no place. The size test also keeps end() - 4 inside the vector.
    if (images.size() > maxPromptImages) {
        images.erase(images.begin(), images.end() - maxPromptImages);
    }
    return images;
}

std::string makePrompt(const std::vector<ConversationMessage>& messages) {
    std::vector<std::string> blocks;
    for (const auto& message : messages) {
        if (message.role == MessageRole::system) {
            continue;
        }
        std::string text = message.content;
        // Added before the emptiness test, so a message that holds only images still gets its
        // block.
        if (std::size_t images = imagePartCount(message); images > 0) {
            text += imageNote(images);
        }
        // Trimming serves the test only; the block keeps the text with its own whitespace.
        if (trimmed(text).empty()) {
            continue;
        }
        blocks.push_back(std::string(roleLabel(message.role)) + ":\n" + text);
    }
    if (blocks.empty()) {
        return "Hello";
    }
    // An open label at the end invites the model to continue as the assistant: a single user
    // message "Hi" gives "User:", "Hi", a blank line and "Assistant:".
    blocks.push_back("Assistant:");
    return joined(blocks, "\n\n");
}

std::string retryPrompt(const std::string& prompt, std::size_t imageCount) {
    // With no image loaded the retry repeats the same prompt; otherwise the remark comes after the
    // closing "Assistant:" label.
    if (imageCount == 0) {
        return prompt;
    }
    return prompt + "\n\n(" + std::to_string(imageCount) +
           " image(s) attached; multimodal bind unavailable in this SDK.)";
}

} // namespace ApplePrompt

} // namespace kestrune
