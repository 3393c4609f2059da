/*
 * Translates model records between three shapes: an element of the service's reply becomes a
 * RemoteModel, a RemoteCatalog becomes the JSON cache document, and a member of that document
 * becomes a ModelChoice for the picker. Fields are looked up through helpers that try several
 * spellings in order and then leave the caller to supply a default. The cache writer nests each
 * model's fields under "info" with snake_case keys, and the cache reader tries those spellings
 * first.
 */
#include "Model/Catalog/ModelCatalogRecords.hpp"
#include "Model/Records/JsonFields.hpp"

#include <initializer_list>

namespace kestrune {

namespace {

// The first of `keys` that holds a value of the kind asked for; a member of another kind counts
// as missing.
std::optional<std::string> firstString(const Json& object, std::initializer_list<const char*> keys) {
    for (const char* key : keys)
        if (auto value = jsonOptionalString(object, key))
            return value;
    return std::nullopt;
}

// An explicit false is a hit and ends the search: with "supportedInApi" false and
// "supported_in_api" true, the first key asked for decides.
std::optional<bool> firstBool(const Json& object, std::initializer_list<const char*> keys) {
    for (const char* key : keys)
        if (const Json* value = jsonMember(object, key); value && value->is_boolean())
            return value->get<bool>();
    return std::nullopt;
}

// Numbers within the signed 64-bit range, fractions cut toward zero; strings are not numbers.
std::optional<std::int64_t> firstInteger(const Json& object, std::initializer_list<const char*> keys) {
    for (const char* key : keys)
        if (auto value = jsonInteger(object, key))
            return value;
    return std::nullopt;
}

// The member when it is an object, else an empty one.
const Json& objectMember(const Json& object, const char* key) {
    // Static because a reference to it is returned; a local object would be gone before the caller
    // could read it.
    static const Json none = Json::object();
    const Json* value = jsonMember(object, key);
    return value && value->is_object() ? *value : none;
}

} // namespace

std::optional<ModelCatalog::RemoteModel> remoteModelFromService(const Json& element,
                                                                const std::string& defaultBase) {
    const Json& meta = objectMember(element, "_meta");

    auto id = firstString(element, {"id", "model", "modelId"});
    if (!id)
        id = firstString(meta, {"model", "modelId"});
    // A missing and an empty id both drop the element, since the id later becomes the model's
    // member name in the cache document.
    if (!id || id->empty())
        return std::nullopt;

    ModelCatalog::RemoteModel model;
    model.id = *id;
    // The "model" key is tried before the fallback to the id, so {"id": "a", "model": "b"} gives
    // the id "a" and the name "b".
    model.name = firstString(element, {"name", "model", "modelId"}).value_or(*id);
    model.description = firstString(element, {"description"}).value_or("");
    model.baseURL = firstString(element, {"baseUrl", "base_url"}).value_or(defaultBase);
    model.contextWindow = firstInteger(element, {"contextWindow", "context_window"});
    if (!model.contextWindow)
        model.contextWindow = firstInteger(meta, {"contextWindow", "totalContextTokens"});
    model.apiBackend = firstString(element, {"apiBackend", "api_backend"});
    // The element's own flag wins even when it is false, which is why its presence is tested and
    // not its value: "hidden" false beside a "_meta" with "hidden" true gives a visible model.
    auto hidden = firstBool(element, {"hidden"});
    model.hidden = hidden ? *hidden : firstBool(meta, {"hidden"}).value_or(false);
    auto supported = firstBool(element, {"supportedInApi", "supported_in_api"});
    // Silence in both places counts as supported, so a service that sends no such flag keeps its
    // models.
    model.supportedInAPI = supported ? *supported : firstBool(meta, {"supportedInApi"}).value_or(true);
    return model;
}

std::optional<ModelChoice> cachedChoice(const std::string& memberName, const Json& value) {
    if (!value.is_object())
        return std::nullopt;
    const Json* infoMember = jsonMember(value, "info");
    // A value without an "info" object is read as a flat record with the same fields.
    const Json& info = infoMember && infoMember->is_object() ? *infoMember : value;
    if (firstBool(info, {"hidden"}).value_or(false))
        return std::nullopt;
    if (!firstBool(info, {"supported_in_api", "supportedInApi"}).value_or(true))
        return std::nullopt;

    ModelChoice choice;
    choice.id = firstString(info, {"id", "model"}).value_or(memberName);
    choice.title = firstString(info, {"name"}).value_or(choice.id);
    choice.subtitle = firstString(info, {"description"}).value_or("");
    choice.contextWindow = firstInteger(info, {"context_window", "contextWindow"});
    choice.apiBackend = firstString(info, {"api_backend", "apiBackend"});
    return choice;
}

Json catalogCacheDocument(const ModelCatalog::RemoteCatalog& catalog, bool browserSession,
                          const std::string& fetchedAt) {
    Json models = Json::object();
    for (const auto& model : catalog.models) {
        // Both flags are constants, not copies of the model's own, so cachedChoice keeps every
        // entry written here; a caller that wants hidden models left out must filter them
        // beforehand.
        Json info = {{"id", model.id},     {"model", model.id},
                     {"name", model.name}, {"description", model.description},
                     {"hidden", false},    {"supported_in_api", true}};
        putIfPresent(info, "context_window", model.contextWindow);
        putIfPresent(info, "api_backend", model.apiBackend);
        putIfPresent(info, "base_url", model.baseURL);
        // Keyed by id: a second model with the same id replaces the first.
        models[model.id] = Json{{"info", std::move(info)}};
    }
    Json document = {{"fetched_at", fetchedAt},
                     {"auth_method", browserSession ? "session" : "api_key"},
                     {"origin", catalog.origin},
                     {"models", std::move(models)}};
    putIfPresent(document, "etag", catalog.etag);
    return document;
}

} // namespace kestrune
