/*
 * Turns a typed prompt and its attachments into three forms: the message for the model, the short
 * text for display and the content parts for the history. Attachments are first split into inline
 * images and "@" mentions, and the mentions are folded into the body. The message and the history
 * both start from that body but fall back differently when it is empty. The history is then
 * written as a line by userHistoryLine.
 */
#include "Engine/Prompt/UserMessage.hpp"

#include "Support/Text.hpp"
#include "Support/Uuid.hpp"

namespace kestrune {

namespace {

// The path reference wins over the file path when an attachment has both.
std::optional<std::string> mention(const ComposerAttachment& attachment) {
    if (attachment.pathReference)
        return "@" + *attachment.pathReference;
    if (attachment.fileURL)
        return "@" + attachment.fileURL->string();
    return std::nullopt;
}

// An image without a data URL is not inline, so it is mentioned by path like a file.
bool isInlineImage(const ComposerAttachment& attachment) {
    return attachment.kind == ComposerAttachment::Kind::image && attachment.dataURL;
}

std::string displayBody(std::string_view promptText, const std::vector<ComposerAttachment>& attachments) {
    std::size_t images = 0;
    // Counting goes by kind alone, so an image without a data URL still counts as an image here,
    // and everything else as a file.
    for (const ComposerAttachment& attachment : attachments)
        images += attachment.kind == ComposerAttachment::Kind::image ? 1 : 0;
    const std::size_t files = attachments.size() - images;
    std::vector<std::string> pieces;
    if (!promptText.empty())
        pieces.emplace_back(promptText);
    if (images > 0)
        pieces.push_back(attachmentCount(images, "image"));
    if (files > 0)
        pieces.push_back(attachmentCount(files, "file"));
    return joined(pieces, " ");
}

Json textPart(std::string_view text) {
    return toJson(MessageContentPart::text(std::string(text)));
}

} // namespace

BuiltUserMessage buildUserMessage(std::string_view promptText,
                                  const std::vector<ComposerAttachment>& attachments, Date now) {
    std::vector<MessageContentPart> imageParts;
    std::vector<std::string> mentions;
    for (const ComposerAttachment& attachment : attachments) {
        if (isInlineImage(attachment))
            imageParts.push_back(MessageContentPart::imageURL(*attachment.dataURL));
        else if (std::optional<std::string> text = mention(attachment))
            mentions.push_back(std::move(*text));
    }
    std::string body(promptText);
    // The prompt "look" with a reference a.txt becomes "look", a blank line and "Attached:
    // @a.txt"; without typed text the body is just "@a.txt".
    if (!mentions.empty())
        body = promptText.empty() ? joined(mentions, " ") : body + "\n\nAttached: " + joined(mentions, " ");

    BuiltUserMessage built;
    built.displayBody = displayBody(promptText, attachments);

    std::vector<MessageContentPart> parts;
    if (!body.empty())
        parts.push_back(MessageContentPart::text(body));
    parts.insert(parts.end(), imageParts.begin(), imageParts.end());
    // Reached when there is no text, no mention and no inline image; an empty text part then keeps
    // the message from having no parts.
    if (parts.empty())
        parts.push_back(MessageContentPart::text(std::string(promptText)));

    if (!body.empty())
        built.persistContent.push_back(textPart(body));
    // The attachments are walked again because the history also notes images that have only a file
    // path, as "[image: <path>]". Such an image is named in the body too, through its mention. An
    // image with neither source adds nothing.
    for (const ComposerAttachment& attachment : attachments) {
        if (attachment.kind != ComposerAttachment::Kind::image)
            continue;
        if (attachment.dataURL)
            built.persistContent.push_back(toJson(MessageContentPart::imageURL(*attachment.dataURL)));
        else if (attachment.fileURL)
            built.persistContent.push_back(textPart("[image: " + attachment.fileURL->string() + "]"));
    }
    // With nothing else to store, the history keeps the attachment counts, such as "[1 file]", or
    // an empty text if there are none.
    if (built.persistContent.empty())
        built.persistContent.push_back(textPart(built.displayBody.empty() ? promptText : built.displayBody));

    ConversationMessage& message = built.message;
    message.id = makeUuid();
    message.role = MessageRole::user;
    // A prompt made only of inline images has no body, so the content becomes its count, such as
    // "[2 images]".
    message.content = body.empty() ? built.displayBody : body;
    message.parts = std::move(parts);
    message.createdAt = now;
    return built;
}

Json userHistoryLine(const std::vector<Json>& persistContent, bool interjection) {
    Json line{{"type", "user"}, {"content", persistContent}};
    // The key is written only for an interjection; an ordinary prompt's line lacks it rather than
    // holding false.
    if (interjection)
        line["interjection"] = true;
    return line;
}

} // namespace kestrune
