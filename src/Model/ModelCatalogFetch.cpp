/*
 * Fetches the model list from the service and turns it into choices for the caller. requestModels
 * resolves the base URL, obtains a token, sends the request and checks the reply, throwing when
 * any of these fails. fetchChoices wraps it: a failure falls back to the cached choices, while a
 * success rewrites the cache before answering. Failing to write the cache does not affect the
 * result.
 */
#include "Model/ClientIdentity.hpp"
#include "Model/ConfigStore.hpp"
#include "Model/ModelCatalog.hpp"
#include "Model/ModelCatalogRecords.hpp"
#include "Model/ZoriConfig.hpp"
#include "Support/Dates.hpp"
#include "Support/Files.hpp"
#include "Support/Http.hpp"
#include "Support/Text.hpp"

#include <cctype>

namespace kestrune {

namespace {

constexpr std::size_t errorBodyCharacters = 400;

std::string trimmingSlashes(std::string_view text) {
    while (!text.empty() && text.front() == '/')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == '/')
        text.remove_suffix(1);
    return std::string(text);
}

// A base that is empty or only blanks names none, so the next source applies.
std::optional<std::string> usableBase(const std::optional<std::string>& base) {
    if (!base)
        return std::nullopt;
    std::string text = trimmed(*base);
    return text.empty() ? std::nullopt : std::optional<std::string>(std::move(text));
}

// The first usable source wins: the argument, then cli_chat_proxy_base_url, then base_url, then
// the built-in default. A base of "/" counts as usable but trims to nothing; the resulting origin
// "/models" is then refused by isValidURL.
std::string apiBase(const std::optional<std::string>& given) {
    std::optional<std::string> base = usableBase(given);
    if (!base)
        base = usableBase(ConfigStore::readTOMLString("cli_chat_proxy_base_url", "endpoints"));
    if (!base)
        base = usableBase(ConfigStore::readTOMLString("base_url", "endpoints"));
    return trimmingSlashes(base.value_or(std::string(defaultChatProxyBaseURL)));
}

// scheme "://" host, with no white space or control characters anywhere.
bool isValidURL(std::string_view url) {
    for (char c : url)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F)
            return false;
    // The check for position 0 also guarantees a non-empty scheme, which front() below needs.
    std::size_t separator = url.find("://");
    if (separator == std::string_view::npos || separator == 0)
        return false;
    std::string_view scheme = url.substr(0, separator);
    if (!std::isalpha(static_cast<unsigned char>(scheme.front())))
        return false;
    for (char c : scheme)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return false;
    std::string_view rest = url.substr(separator + 3);
    return !rest.empty() && rest.front() != '/';
}

std::string fetchedAtNow() {
    // Whole seconds: "2026-01-02T03:04:05.678Z" without its fraction.
    std::string withMilliseconds = formatIsoDate(currentDate());
    return withMilliseconds.substr(0, withMilliseconds.find('.')) + "Z";
}

} // namespace

ModelCatalog::RemoteCatalog ModelCatalog::requestModels(TokenProvider& auth, HttpClient& http,
                                                        const std::optional<std::string>& baseURL,
                                                        std::stop_token stop) {
    RemoteCatalog catalog;
    catalog.origin = apiBase(baseURL) + "/models";

    std::string token;
    // Whatever the token provider throws is reported as not authenticated. The token is obtained
    // before the URL is checked, so when both are bad the caller sees the authentication error.
    try {
        token = auth.validAccessToken(false);
    } catch (const std::exception&) {
        throw CatalogError::notAuthenticated();
    }
    if (!isValidURL(catalog.origin))
        throw CatalogError::invalidURL();

    HttpRequest request;
    request.method = "GET";
    request.url = catalog.origin;
    request.timeout = std::chrono::seconds(60);
    request.headers.push_back({"Accept", "application/json"});
    request.headers.push_back({"Authorization", "Bearer " + token});
    for (auto& [name, value] : clientIdentityHeaders())
        request.headers.push_back({name, value});
    request.headers.push_back({"x-zori-agent-id", std::string(agentIdValue)});
    // These headers are added only when the provider reports a browser session.
    if (auto session = auth.browserSession())
        for (auto& [name, value] : browserSessionHeaders(session->userId, session->email))
            request.headers.push_back({name, value});

    HttpResponse response = http.send(request, stop);
    // Only 200 to 299 counts as success. The error carries the start of the body, or an empty
    // message when the body is not valid UTF-8.
    if (response.status < 200 || response.status > 299) {
        std::string message =
            isValidUtf8(response.body) ? graphemePrefix(response.body, errorBodyCharacters) : "";
        throw CatalogError::http(response.status, message);
    }
    catalog.etag = response.header("ETag");

    std::optional<Json> body = parseJson(response.body);
    if (!body || !body->is_object())
        throw CatalogError::badResponse();
    auto data = body->find("data");
    if (data == body->end() || !data->is_array())
        throw CatalogError::badResponse();
    const std::string defaultBase = replacingAll(catalog.origin, "/models", "");
    for (const Json& element : *data) {
        // An element that is not an object fails the whole reply, whereas one without a usable id,
        // a hidden one or one not supported in the API is merely left out.
        if (!element.is_object())
            throw CatalogError::badResponse();
        auto model = remoteModelFromService(element, defaultBase);
        if (model && !model->hidden && model->supportedInAPI)
            catalog.models.push_back(std::move(*model));
    }
    return catalog;
}

std::vector<ModelChoice> ModelCatalog::fetchChoices(TokenProvider& auth, HttpClient& http,
                                                    const std::optional<std::string>& baseURL,
                                                    std::stop_token stop) {
    RemoteCatalog catalog;
    // Every standard exception from the request ends here, so callers get cached choices instead
    // of an error and the cache file is left untouched.
    try {
        catalog = requestModels(auth, http, baseURL, stop);
    } catch (const std::exception&) {
        return cachedChoices(std::nullopt);
    }

    std::vector<ModelChoice> choices;
    for (const auto& model : catalog.models)
        choices.push_back(ModelChoice{model.id, model.name, model.description, false, model.contextWindow,
                                      model.apiBackend});

    // Stays false if the session cannot be read; the fetched models are still cached and returned.
    bool browserSession = false;
    try {
        browserSession = auth.browserSession().has_value();
    } catch (const std::exception&) {
    }
    try {
        // The document is built and encoded in full before the file is touched.
        Json document = catalogCacheDocument(catalog, browserSession, fetchedAtNow());
        writeFileAtomically(cacheFileURL(), encodeJsonPretty(document));
    } catch (const std::exception&) {
        // The previous cache stays; the fresh choices are still answered.
    }
    return normalized(std::move(choices));
}

} // namespace kestrune
