#include "Model/Catalog/ModelCatalog.hpp"
#include "Model/Catalog/ModelCatalogRecords.hpp"
#include "Model/Configuration/ConfigStore.hpp"
#include "Model/Configuration/ZoriConfig.hpp"
#include "Model/Vendor/ClientIdentity.hpp"
#include "Model/Vendor/PageTitle.hpp"
#include "Model/Vendor/ReplyParsing.hpp"
#include "Model/Vendor/VendorRequestHeaders.hpp"
#include "Support/CurlFailureWords.hpp"
#include "Support/Dates.hpp"
#include "Support/Files.hpp"
#include "Support/Http.hpp"
#include "Support/ServerBaseProblem.hpp"
#include "Support/ServerUrl.hpp"
#include "Support/Text.hpp"

#include <algorithm>
#include <cctype>
#include <mutex>

namespace kestrune {

namespace {

constexpr std::size_t errorBodyCharacters = 400;
constexpr std::chrono::seconds listRequestTimeout{60};

// A base that is empty or only blanks names none, so the next source applies.
std::optional<std::string> usableBase(const std::optional<std::string>& base) {
    if (!base)
        return std::nullopt;
    std::string text = trimmed(*base);
    return text.empty() ? std::nullopt : std::optional<std::string>(std::move(text));
}

std::string apiBase(const ZoriPaths& paths, const std::optional<std::string>& given) {
    std::optional<std::string> base = usableBase(given);
    if (!base) {
        // One read of config.toml serves both of its keys.
        std::string config = ConfigStore::readConfigText(paths).value_or("");
        base = usableBase(tomlStringInText(config, "cli_chat_proxy_base_url", "endpoints"));
        if (!base)
            base = usableBase(tomlStringInText(config, "base_url", "endpoints"));
    }
    return trimmingSlashes(base.value_or(std::string(defaultChatProxyBaseURL)));
}

std::string fetchedAtNow() {
    // Whole seconds: "2026-01-02T03:04:05.678Z" without its fraction.
    std::string withMilliseconds = formatIsoDate(currentDate());
    return withMilliseconds.substr(0, withMilliseconds.find('.')) + "Z";
}

// The first sentence of `words` as a clause to follow a colon: its first letter in lower case unless it
// starts a name in capitals ("HTTP"), its full stop left off.
std::string asClause(const std::string& words) {
    std::size_t end = words.size();
    for (std::string_view stop : {". ", "? ", "! "})
        end = std::min(end, words.find(stop));
    std::string clause = words.substr(0, end);
    while (clause.ends_with('.'))
        clause.pop_back();
    if (clause.size() > 1 && std::isupper(static_cast<unsigned char>(clause[0])) &&
        std::islower(static_cast<unsigned char>(clause[1])))
        clause[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(clause[0])));
    return clause;
}

// What a refusal of the list means, as sentences: the key refused or wanted (a 403 that sent a page is
// a page's), or the title of the page sent instead of a list, which often names its own fix ("400 The
// plain HTTP request was sent to HTTPS port"). Empty when the status says all there is.
std::string refusalWords(const HttpResponse& response, bool keySent, bool userInfoSent) {
    const std::string status = "HTTP " + std::to_string(response.status);
    const std::optional<std::string> title =
        isWebPage(response.body) ? webPageTitle(response.body) : std::nullopt;
    if (response.status == 401 || (response.status == 403 && !title)) {
        if (userInfoSent)
            return "It refused the user name and password in its URL (" + status +
                   "). Check them in the API base URL in Settings \u2192 Models.";
        if (keySent)
            return "It refused the API key (" + status +
                   "). Check the key in Settings \u2192 Account \u2192 Enter API key\u2026";
        return "It asks for an API key (" + status +
               "). Enter it in Settings \u2192 Account \u2192 Enter API key\u2026 (or set VEZ_API_KEY).";
    }
    if (title)
        return "It answered " + status + " with a page titled \u201c" + *title + "\u201d, not a model list.";
    return {};
}

// Why a fetch from `base` failed, as sentences, when no model's id can mend it: the base is no URL, the
// key cannot be sent, the server refused the key or sent a page. None for other failures.
std::optional<std::string> listRefusal(const std::exception& error, const std::string& base) {
    if (const auto* catalogError = dynamic_cast<const ModelCatalog::CatalogError*>(&error)) {
        if (catalogError->kind() == ModelCatalog::CatalogError::Kind::invalidURL)
            return serverBaseProblem(base);
        if (!catalogError->said().empty())
            return catalogError->said();
    }
    if (const auto* unavailable = dynamic_cast<const CredentialsUnavailable*>(&error);
        unavailable && unavailable->isUnsendable())
        return std::string(unavailable->what());
    return std::nullopt;
}

// Why a fetch from `base` brought no list, said after "did not list its models: ". Through a proxy, the
// failure may be the proxy's: said in the words that name it.
std::string whyNoList(const std::exception& error, const std::string& base) {
    if (const std::optional<std::string> refusal = listRefusal(error, base))
        return asClause(*refusal);
    if (const auto* http = dynamic_cast<const HttpError*>(&error)) {
        if (!http->plainWords.empty() && http->kind == HttpError::Kind::network &&
            !proxyNamedFor(base).empty())
            return asClause(http->plainWords);
        switch (http->kind) {
        case HttpError::Kind::timeout:
            return "no answer within " + std::to_string(listRequestTimeout.count()) + " s";
        case HttpError::Kind::tooLarge:
            return "its answer was too large";
        case HttpError::Kind::cancelled:
        case HttpError::Kind::network:
        case HttpError::Kind::refused:
            return "it could not be reached";
        }
    }
    if (const auto* catalogError = dynamic_cast<const ModelCatalog::CatalogError*>(&error)) {
        switch (catalogError->kind()) {
        case ModelCatalog::CatalogError::Kind::http:
            return "it answered HTTP " + std::to_string(catalogError->status());
        case ModelCatalog::CatalogError::Kind::badResponse:
            return "its answer is not a model list";
        case ModelCatalog::CatalogError::Kind::invalidURL:
            return "its address is not a valid URL";
        case ModelCatalog::CatalogError::Kind::notAuthenticated:
            return "nobody is signed in";
        }
    }
    return error.what();
}

// A refusal for want of credentials: the server is one to sign in to.
bool asksForCredentials(const std::exception& error) {
    // A key that cannot be sent asks for one that can.
    if (const auto* unavailable = dynamic_cast<const CredentialsUnavailable*>(&error);
        unavailable && unavailable->isUnsendable())
        return true;
    const auto* catalogError = dynamic_cast<const ModelCatalog::CatalogError*>(&error);
    if (catalogError == nullptr)
        return false;
    using Kind = ModelCatalog::CatalogError::Kind;
    return catalogError->kind() == Kind::notAuthenticated ||
           (catalogError->kind() == Kind::http &&
            (catalogError->status() == 401 || catalogError->status() == 403));
}

// Held by a fetch while it decides to write the cache and writes it.
std::mutex& cacheWriteMutex() {
    static std::mutex mutex;
    return mutex;
}

// The key a base's list failure is kept under.
std::string listFailureKey(const std::string& base) {
    return shownUrl(trimmingSlashes(trimmed(base)));
}

} // namespace

std::optional<std::string> ModelCatalog::listFailureAt(const std::string& baseURL) const {
    const std::string base = trimmingSlashes(trimmed(baseURL));
    std::lock_guard lock(failures_->mutex);
    for (const std::string& asked : {base, urlWithPath(base, "/v1")}) {
        if (const auto found = failures_->byBase.find(listFailureKey(asked));
            found != failures_->byBase.end())
            return found->second;
    }
    return std::nullopt;
}

std::optional<std::string> ModelCatalog::cachedOrigin() const {
    try {
        std::optional<Json> cache = parseJson(readFileIfExists(cacheFileURL()).value_or(""));
        const Json* origin = cache && cache->is_object() ? jsonFind(*cache, "origin") : nullptr;
        return origin && origin->is_string() ? std::optional(origin->get<std::string>()) : std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool ModelCatalog::isListOf(const std::string& origin, const std::string& baseURL) {
    const std::string base = trimmingSlashes(trimmed(baseURL));
    return origin == shownUrl(urlWithPath(base, "/models")) ||
           (mayAddVersion(base) && origin == shownUrl(urlWithPath(base, "/v1/models")));
}

ModelCatalog::RemoteCatalog ModelCatalog::requestModels(VendorCredentials& credentials, HttpClient& http,
                                                        const std::optional<std::string>& baseURL,
                                                        std::stop_token stop) const {
    const std::string base = apiBase(paths_, baseURL);
    try {
        return requestModelsAt(base, credentials, http, stop);
    } catch (const CatalogError& error) {
        // As chat requests do: a base typed without its version that has no list is asked with /v1.
        if (error.kind() != CatalogError::Kind::http || error.status() != 404 || !mayAddVersion(base))
            throw;
    }
    return requestModelsAt(urlWithPath(base, "/v1"), credentials, http, stop);
}

bool ModelCatalog::mayAddVersion(const std::string& base) {
    return !lowercased(urlPath(base)).ends_with("/v1");
}

ModelCatalog::RemoteCatalog ModelCatalog::requestModelsAt(const std::string& base,
                                                          VendorCredentials& credentials, HttpClient& http,
                                                          const std::stop_token& stop) const {
    const std::string url = urlWithPath(base, "/models");
    RemoteCatalog catalog;
    // Kept in the cache file: the list's address without the user information that may hold a password.
    catalog.origin = shownUrl(url);

    // An own server that needs no key is asked without one.
    std::optional<std::string> token;
    try {
        token = credentials.bearerToken(false);
    } catch (const std::exception& error) {
        // Asked without a key that cannot be sent, the server would only answer 401 and hide what is wrong.
        if (const auto* unavailable = dynamic_cast<const CredentialsUnavailable*>(&error);
            unavailable && unavailable->isUnsendable())
            throw;
        if (!isOwnModelServer(base))
            throw CatalogError::notAuthenticated();
    }
    if (!isWellFormedUrl(url))
        throw CatalogError::invalidURL();

    HttpRequest request;
    request.method = "GET";
    request.url = url;
    request.timeout = listRequestTimeout;
    request.followRedirects = true;
    request.headers = vendorRequestHeaders("application/json", token.value_or(""),
                                           token ? credentials.browserIdentity() : std::nullopt);
    // The URL's user information authenticates in place of the key, as chat requests do.
    if (!token || hasUserInfo(url))
        std::erase_if(request.headers,
                      [](const HttpHeader& header) { return header.name == "Authorization"; });
    request.headers.push_back({"x-zori-agent-id", std::string(agentIdValue)});

    HttpResponse response = http.send(request, stop);
    // LM Studio answers a path it does not serve with a success and an error text: the 404 it means.
    if (isSuccessStatus(response.status) &&
        saysUnknownEndpoint(serverErrorMessage(response.body).value_or("")))
        response.status = 404;
    if (!isSuccessStatus(response.status))
        throw CatalogError::http(response.status, replyExcerpt(response.body, errorBodyCharacters),
                                 refusalWords(response, token.has_value(), hasUserInfo(url)));
    catalog.etag = response.header("ETag");

    std::optional<Json> body = parseJson(response.body);
    if (!body || !body->is_object())
        throw CatalogError::badResponse();
    auto data = body->find("data");
    if (data == body->end() || !data->is_array())
        throw CatalogError::badResponse();
    const std::string defaultBase = shownUrl(base);
    for (const Json& element : *data) {
        if (!element.is_object())
            throw CatalogError::badResponse();
        auto model = remoteModelFromService(element, defaultBase);
        if (model && !model->hidden && model->supportedInAPI)
            catalog.models.push_back(std::move(*model));
    }
    return catalog;
}

std::vector<ModelChoice> ModelCatalog::fetchChoices(VendorCredentials& credentials, HttpClient& http,
                                                    const std::optional<std::string>& baseURL,
                                                    std::stop_token stop, const FetchHooks& hooks) const {
    RemoteCatalog catalog;
    const std::string asked = listFailureKey(apiBase(paths_, baseURL));
    try {
        catalog = requestModels(credentials, http, baseURL, stop);
        std::lock_guard lock(failures_->mutex);
        failures_->byBase.erase(asked);
        if (hooks.answered) {
            std::vector<std::string> ids;
            for (const RemoteModel& model : catalog.models)
                if (std::ranges::find(ids, model.id) == ids.end())
                    ids.push_back(model.id);
            hooks.answered(ids);
        }
    } catch (const std::exception& error) {
        if (hooks.failed && !stop.stop_requested())
            hooks.failed(whyNoList(error, apiBase(paths_, baseURL)), asksForCredentials(error));
        const auto* http = dynamic_cast<const HttpError*>(&error);
        std::optional<std::string> failure = http && !http->plainWords.empty()
                                                 ? std::optional(http->plainWords)
                                                 : listRefusal(error, apiBase(paths_, baseURL));
        if (!stop.stop_requested()) {
            // An older failure of this base is no reason any more.
            std::lock_guard lock(failures_->mutex);
            if (failure)
                failures_->byBase[asked] = *failure;
            else
                failures_->byBase.erase(asked);
        }
        // Another server's list would offer models this one may not have: nothing is listed then, and
        // the model is typed.
        const std::string base = apiBase(paths_, baseURL);
        if (const auto origin = cachedOrigin(); origin && !isListOf(*origin, base))
            return {};
        return cachedChoicesFor(base);
    }
    std::vector<ModelChoice> choices;
    for (const auto& model : catalog.models)
        choices.push_back(ModelChoice{model.id, model.name, model.description, false, model.contextWindow,
                                      model.apiBackend});

    bool browserSession = false;
    try {
        browserSession = credentials.browserIdentity().has_value();
    } catch (const std::exception&) {
    }
    {
        // Whether the list is still wanted is asked as it is written: a later ask cannot write between.
        const std::lock_guard writing(cacheWriteMutex());
        if (hooks.stillWanted && !hooks.stillWanted())
            return {};
        try {
            Json document = catalogCacheDocument(catalog, browserSession, fetchedAtNow());
            writeFileAtomically(cacheFileURL(), encodeJsonPretty(document));
        } catch (const std::exception&) {
            // The previous cache stays; the fresh choices are still answered.
        }
    }
    // One's own server that lists nothing offers nothing: no placeholder stands in for its models.
    if (choices.empty() && isOwnModelServer(apiBase(paths_, baseURL)))
        return {};
    return normalized(std::move(choices));
}

} // namespace kestrune
