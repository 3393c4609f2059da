/*
 * Requests images and videos over HTTP and stores the outcome in the session's directory, giving
 * back its path as text. An image request tries two endpoints in turn; both aim at one numbered
 * target and record how they fared in a shared Attempt. When neither delivers, a locally drawn
 * placeholder takes the target's place, and the last recorded error is thrown only if no
 * placeholder can be made. An edit is a generation with a composed prompt. A video has a single
 * endpoint, with a text note of the request as its fallback.
 */
#include "Tools/Media/MediaGenClient.hpp"

#include "Model/Vendor/VendorRequestHeaders.hpp"
#include "Support/Files.hpp"
#include "Support/Json.hpp"
#include "Support/Text.hpp"
#include "Tools/Media/ImageAnswer.hpp"
#include "Tools/Media/MediaGenError.hpp"

#include <exception>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

// Starts with a line break because it is appended to the path, so a caller cannot take
// generateImage's answer as a bare path.
constexpr std::string_view placeholderNote =
    "\n(Note: API returned no image \u2014 wrote local placeholder; check DiruzOdaz / model access.)";
constexpr std::size_t placeholderPromptCharacters = 80;

std::string withoutEdgeSlashes(std::string_view text) {
    const auto first = text.find_first_not_of('/');
    if (first == std::string_view::npos)
        return {};
    return std::string(text.substr(first, text.find_last_not_of('/') - first + 1));
}

// Only the web's own schemes: an answer must not make us read a local file.
bool isWebAddress(std::string_view url) {
    const std::string lower = lowercased(url.substr(0, 8));
    return (startsWith(lower, "http://") && url.size() > 7) ||
           (startsWith(lower, "https://") && url.size() > 8);
}

bool isSuccess(int status) {
    return status >= 200 && status <= 299;
}

HttpRequest postRequest(std::string url, std::vector<HttpHeader> headers, std::string body,
                        std::size_t maxBytes) {
    HttpRequest request;
    request.method = "POST";
    request.url = std::move(url);
    request.headers = std::move(headers);
    // Added after the caller's headers, so callers leave the content type to this function.
    request.headers.push_back({"Content-Type", "application/json"});
    request.body = std::move(body);
    request.timeout = MediaGenClient::requestTimeout;
    request.maxBodyBytes = maxBytes;
    return request;
}

} // namespace

// How the image endpoints have fared so far in one call.
struct MediaGenClient::Attempt {
    // Starts as a real error, so rethrowing is valid even when no endpoint recorded one, as after
    // two 404 answers.
    std::exception_ptr lastError = std::make_exception_ptr(MediaGenError::noImageData());
    // The latest failed fetch of an image address, told with the placeholder.
    std::optional<std::string> downloadFailure;
    // Set only after the file has been written, since generateImage takes it as leave to return
    // the target's path.
    bool written = false;
};

MediaGenClient::MediaGenClient(ZoriPaths paths, std::shared_ptr<HttpClient> http,
                               std::shared_ptr<MediaGenCounter> counter,
                               std::shared_ptr<const PlaceholderImageRenderer> renderer)
    : paths_(std::move(paths)), http_(std::move(http)), counter_(std::move(counter)),
      renderer_(std::move(renderer)) {}

fs::path MediaGenClient::imagesFolder(const std::string& sessionId, const fs::path& workspace) const {
    return paths_.sessionDirectory(workspace.string(), sessionId) / "images";
}

std::int64_t MediaGenClient::nextNumber(const std::string& sessionId, const fs::path& imagesFolder) const {
    // The parent of the images folder is the session directory. Images and videos both come
    // through here with the same folder, so they draw on the same counter.
    return counter_->next(sessionId, highestMediaNumber(imagesFolder.parent_path()));
}

std::string MediaGenClient::generateImage(const std::string& prompt, const std::string& sessionId,
                                          const fs::path& workspace,
                                          const DestinationCredentials& credentials,
                                          const std::string& apiBase, std::stop_token stop) const {
    const std::string base = withoutEdgeSlashes(apiBase);
    // Credentials are requested for this base before any endpoint is tried, and both endpoints
    // then use the same token.
    CredentialsForDestination account = credentials.toward(base);
    const std::string token = account.bearerToken(false);
    const auto browser = account.browserIdentity();
    const fs::path folder = imagesFolder(sessionId, workspace);
    // The number is drawn once, ahead of the requests, so either endpoint or the placeholder fills
    // the same file.
    const fs::path target = folder / (std::to_string(nextNumber(sessionId, folder)) + ".jpg");
    fs::create_directories(folder);

    const std::string body = encodeJsonLine({{"model", "zori-imagine-image-quality"},
                                             {"prompt", prompt},
                                             {"n", 1},
                                             {"response_format", "b64_json"}});
    Attempt attempt;
    // The second path is tried after any recorded failure of the first, a 401 or a failed write
    // included.
    for (std::string_view path : {"/images/generations", "/imagine/generations"}) {
        tryImageEndpoint(base + std::string(path), body, token, browser, target, attempt, stop);
        if (attempt.written)
            return target.string();
    }
    auto placeholder = placeholderJPEG(prompt);
    if (!placeholder)
        std::rethrow_exception(attempt.lastError);
    writeFileAtomically(target, *placeholder);
    std::string result = target.string() + std::string(placeholderNote);
    // Only a failed download is told in detail beside the placeholder; other errors stay in
    // `lastError`.
    if (attempt.downloadFailure)
        result += "\n" + *attempt.downloadFailure;
    return result;
}

std::string MediaGenClient::editImage(const std::string& sourcePath, const std::string& instruction,
                                      const std::string& sessionId, const fs::path& workspace,
                                      const DestinationCredentials& credentials, const std::string& apiBase,
                                      std::stop_token stop) const {
    // The source file is not opened here. Instruction "make it blue" with path "a.png" becomes
    // "Edit this image: make it blue. Source: a.png".
    return generateImage("Edit this image: " + instruction + ". Source: " + sourcePath, sessionId, workspace,
                         credentials, apiBase, stop);
}

void MediaGenClient::tryImageEndpoint(const std::string& url, const std::string& body,
                                      const std::string& token, const std::optional<BrowserIdentity>& browser,
                                      const fs::path& target, Attempt& attempt, std::stop_token stop) const {
    // An unusable base, such as an empty one, sends nothing and leaves the recorded error as it
    // was.
    if (!isWebAddress(url))
        return;
    const HttpRequest request =
        postRequest(url, vendorRequestHeaders("application/json", token, browser), body, maxImageAnswerBytes);
    HttpResponse response;
    try {
        response = http_->send(request, stop);
    } catch (const std::exception&) {
        // Recorded rather than passed on, so generateImage can still try the next endpoint or the
        // placeholder.
        attempt.lastError = std::current_exception();
        return;
    }
    if (response.status == 401) {
        attempt.lastError = std::make_exception_ptr(MediaGenError::notAuthenticated());
        return;
    }
    if (response.status == 403) {
        attempt.lastError = std::make_exception_ptr(MediaGenError::tierRestricted());
        return;
    }
    // Leaves the earlier error in place: after a 403 from the first path, a 404 from the second
    // still ends with the tier error.
    if (response.status == 404)
        return;
    if (!isSuccess(response.status)) {
        // A body that is not UTF-8 is left out of the error text. The view points into `response`,
        // which outlives its use here.
        const std::string_view text = isValidUtf8(response.body) ? std::string_view(response.body) : "";
        attempt.lastError = std::make_exception_ptr(MediaGenError::http(response.status, text));
        return;
    }
    ImageAnswer answer = parseImageAnswer(response.body);
    std::optional<std::string> image;
    if (answer.url)
        image = download(*answer.url, attempt, stop);
    // The answer's own bytes are used only when there was no address or its download failed.
    if (!image)
        image = std::move(answer.bytes);
    // No new error is recorded here, so a failed download, or else whatever was noted before,
    // remains the reason.
    if (!image)
        return;
    try {
        writeFileAtomically(target, *image);
        attempt.written = true;
    } catch (const std::exception&) {
        attempt.lastError = std::current_exception();
    }
}

std::optional<std::string> MediaGenClient::download(const std::string& url, Attempt& attempt,
                                                    std::stop_token stop) const {
    // Notes the failure twice, as text for the placeholder's note and as the error to throw
    // without one, and returns nullopt so each check can end with it.
    auto fail = [&](const std::string& reason) -> std::optional<std::string> {
        MediaGenError error = MediaGenError::downloadFailed(reason);
        attempt.downloadFailure = error.what();
        attempt.lastError = std::make_exception_ptr(error);
        return std::nullopt;
    };
    if (!isWebAddress(url))
        return fail("only http and https addresses are fetched");
    // Built without postRequest and without headers, so the bearer token does not go to the
    // address named in the answer.
    HttpRequest request;
    request.url = url;
    request.followRedirects = true;
    request.timeout = requestTimeout;
    request.maxBodyBytes = maxImageDownloadBytes;
    HttpResponse response;
    try {
        response = http_->send(request, stop);
    } catch (const HttpError& error) {
        if (error.kind == HttpError::Kind::tooLarge)
            return fail("the image is larger than " + std::to_string(maxImageDownloadBytes / (1024 * 1024)) +
                        " MB");
        return fail(error.what());
    }
    if (!isSuccess(response.status))
        return fail("HTTP " + std::to_string(response.status));
    // Treated as a failure so that bytes embedded in the answer still get their turn.
    if (response.body.empty())
        return fail("the address gave no bytes");
    // The body is a member, not a local variable, so without the move the return would copy the
    // whole image.
    return std::move(response.body);
}

std::optional<std::string> MediaGenClient::placeholderJPEG(std::string_view prompt) const {
    // A client may be built without a renderer; failed image calls then throw instead of leaving a
    // placeholder.
    if (!renderer_)
        return std::nullopt;
    return renderer_->renderJPEG({"Vodidiz\n" + graphemePrefix(prompt, placeholderPromptCharacters)});
}

std::string MediaGenClient::generateVideo(const std::string& prompt, const std::string& sessionId,
                                          const fs::path& workspace,
                                          const DestinationCredentials& credentials,
                                          const std::string& apiBase, std::stop_token stop) const {
    const std::string base = withoutEdgeSlashes(apiBase);
    const std::string token = credentials.toward(base).bearerToken(false);
    // Used for the shared numbering and to reach the session directory; the images folder itself
    // is not created for a video.
    const fs::path images = imagesFolder(sessionId, workspace);
    const std::string number = std::to_string(nextNumber(sessionId, images));
    const fs::path folder = images.parent_path() / "videos";
    fs::create_directories(folder);

    const std::string url = base + "/videos/generations";
    if (isWebAddress(url)) {
        const HttpRequest request =
            postRequest(url, {{"Authorization", "Bearer " + token}},
                        encodeJsonLine({{"model", "zori-imagine-video"}, {"prompt", prompt}}), maxVideoBytes);
        // Stays empty when sending fails or the address is unusable, which keeps those cases apart
        // from an answer with a status.
        std::optional<HttpResponse> response;
        try {
            response = http_->send(request, stop);
        } catch (const HttpError&) {
            // Recorded in the note below, as any other answer without a video.
        }
        // The one status raised as an error; others outside 200 to 299, such as 500, end in the
        // note.
        if (response && response->status == 403)
            throw MediaGenError::tierRestricted();
        if (response && isSuccess(response->status)) {
            const fs::path video = folder / (number + ".mp4");
            writeFileAtomically(video, response->body);
            return video.string();
        }
    }
    // The note takes the number the video would have had: "7-request.md" in place of "7.mp4". Its
    // path is returned the same way, so only the file name tells the caller which one it got.
    const fs::path note = folder / (number + "-request.md");
    writeFileAtomically(note,
                        "# Video generation request\n\nPrompt: " + prompt +
                            "\n\nVideo API did not return a file. The request was recorded for the session.");
    return note.string();
}

} // namespace kestrune
