#include "Model/Catalog/ModelCatalog.hpp"
#include "Model/Catalog/ModelCatalogRecords.hpp"
#include "Model/Configuration/ConfigStore.hpp"
#include "Model/Configuration/ZoriConfig.hpp"
#include "Model/Vendor/ClientIdentity.hpp"
#include "Model/Vendor/ReplyParsing.hpp"
#include "Model/Vendor/VendorRequestHeaders.hpp"
#include "Support/Dates.hpp"
#include "Support/Files.hpp"
#include "Support/Http.hpp"
#include "Support/Text.hpp"

namespace kestrune {

namespace {

constexpr std::size_t errorBodyCharacters = 400;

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

} // namespace

ModelCatalog::RemoteCatalog ModelCatalog::requestModels(VendorCredentials& credentials, HttpClient& http,
                                                        const std::optional<std::string>& baseURL,
                                                        std::stop_token stop) const {
    RemoteCatalog catalog;
    catalog.origin = apiBase(paths_, baseURL) + "/models";

    std::string token;
    try {
        token = credentials.bearerToken(false);
    } catch (const std::exception&) {
        throw CatalogError::notAuthenticated();
    }
    if (!isWellFormedUrl(catalog.origin))
        throw CatalogError::invalidURL();

    HttpRequest request;
    request.method = "GET";
    request.url = catalog.origin;
    request.timeout = std::chrono::seconds(60);
    request.followRedirects = true;
    request.headers = vendorRequestHeaders("application/json", token, credentials.browserIdentity());
    request.headers.push_back({"x-zori-agent-id", std::string(agentIdValue)});

    HttpResponse response = http.send(request, stop);
    if (!isSuccessStatus(response.status))
        throw CatalogError::http(response.status, replyExcerpt(response.body, errorBodyCharacters));
    catalog.etag = response.header("ETag");

    std::optional<Json> body = parseJson(response.body);
    if (!body || !body->is_object())
        throw CatalogError::badResponse();
    auto data = body->find("data");
    if (data == body->end() || !data->is_array())
        throw CatalogError::badResponse();
    const std::string defaultBase = replacingAll(catalog.origin, "/models", "");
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
                                                    std::stop_token stop) const {
    RemoteCatalog catalog;
    try {
        catalog = requestModels(credentials, http, baseURL, stop);
    } catch (const std::exception&) {
        return cachedChoices(std::nullopt);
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
    try {
        Json document = catalogCacheDocument(catalog, browserSession, fetchedAtNow());
        writeFileAtomically(cacheFileURL(), encodeJsonPretty(document));
    } catch (const std::exception&) {
        // The previous cache stays; the fresh choices are still answered.
    }
    return normalized(std::move(choices));
}

} // namespace kestrune
