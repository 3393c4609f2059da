/*
 * Reads the model cache file and turns it into the choices offered, the default model and the
 * model a configured id stands for. The reading goes through readCachedModels, which reduces a
 * missing or malformed file to an empty list, so the callers decide what empty means:
 * cachedChoices puts in a placeholder, while cachedChoicesFor and listedAt first compare the
 * cached origin with the server asked about and may answer with nothing. Lists meant for offering
 * then pass through normalized, which sets the default flag and the order. The error factories for
 * the fetch are here too.
 */
#include "Model/Catalog/ModelCatalog.hpp"

#include "Model/Catalog/ModelCatalogRecords.hpp"
#include "Model/Configuration/ZoriConfig.hpp"
#include "Model/Configuration/ZoriPaths.hpp"
#include "Support/Files.hpp"

#include <algorithm>

namespace kestrune {

namespace {

// The cached models; empty when the file is missing, unreadable or not the expected shape.
std::vector<ModelChoice> readCachedModels(const std::filesystem::path& file) {
    std::optional<std::string> text;
    try {
        text = readFileIfExists(file);
    } catch (const std::exception&) {
        return {};
    }
    if (!text)
        return {};
    std::optional<Json> document = parseJson(*text);
    if (!document || !document->is_object())
        return {};
    auto models = document->find("models");
    if (models == document->end() || !models->is_object())
        return {};
    std::vector<ModelChoice> choices;
    // An entry that cachedChoice cannot use is skipped; the others still count.
    for (const auto& [name, value] : models->items())
        if (auto choice = cachedChoice(name, value))
            choices.push_back(std::move(*choice));
    return choices;
}

// Expects a normalized list, where the default comes first; the built-in id answers when nothing
// is flagged.
std::string firstDefaultId(const std::vector<ModelChoice>& choices) {
    for (const auto& choice : choices)
        if (choice.isDefault)
            return choice.id;
    return std::string(ModelCatalog::builtInDefaultModelId);
}

} // namespace

ModelCatalog::CatalogError::CatalogError(Kind kind, int status, std::string message,
                                         const std::string& description)
    : std::runtime_error(description), kind_(kind), status_(status), message_(std::move(message)) {}

ModelCatalog::CatalogError ModelCatalog::CatalogError::http(int status, const std::string& message,
                                                            std::string said) {
    // With status 404 and message "no list", what() reads "HTTP 404: no list" while message()
    // stays "no list". The other factories leave message() empty and the status 0.
    CatalogError error(Kind::http, status, message, "HTTP " + std::to_string(status) + ": " + message);
    error.said_ = std::move(said);
    return error;
}

ModelCatalog::CatalogError ModelCatalog::CatalogError::notAuthenticated() {
    return CatalogError(Kind::notAuthenticated, 0, {}, "Not authenticated — sign in or set VEZ_API_KEY");
}

ModelCatalog::CatalogError ModelCatalog::CatalogError::invalidURL() {
    return CatalogError(Kind::invalidURL, 0, {}, "Invalid models list URL");
}

ModelCatalog::CatalogError ModelCatalog::CatalogError::badResponse() {
    return CatalogError(Kind::badResponse, 0, {}, "Unexpected models list response");
}

ModelCatalog::ModelCatalog(ZoriPaths paths) : paths_(std::move(paths)) {}

std::filesystem::path ModelCatalog::cacheFileURL() const {
    return paths_.fileInHome("models_cache.json");
}

std::vector<ModelChoice>
ModelCatalog::cachedChoices(const std::optional<std::string>& selectedModelId) const {
    std::vector<ModelChoice> choices = readCachedModels(cacheFileURL());
    if (choices.empty()) {
        // The placeholder carries the selected id itself, so resolveModelId finds it listed and
        // keeps a configured model while no catalogue is cached.
        std::string id = selectedModelId.value_or(std::string(builtInDefaultModelId));
        choices.push_back(ModelChoice{id, displayName(id), std::string(placeholderSubtitle), true,
                                      std::nullopt, std::nullopt});
    }
    return normalized(std::move(choices));
}

std::vector<ModelChoice> ModelCatalog::cachedChoicesFor(const std::string& baseURL) const {
    if (!isOwnModelServer(baseURL))
        return cachedChoices(std::nullopt);
    const std::optional<std::string> origin = cachedOrigin();
    if (!origin || !isListOf(*origin, baseURL))
        return {};
    std::vector<ModelChoice> listed = readCachedModels(cacheFileURL());
    // An empty list must bypass normalized, which would put the built-in model in its place.
    return listed.empty() ? listed : normalized(std::move(listed));
}

std::string ModelCatalog::defaultModelId() const {
    return firstDefaultId(cachedChoices(std::nullopt));
}

std::optional<std::vector<std::string>> ModelCatalog::listedAt(const std::string& baseURL) const {
    const std::optional<std::string> origin = cachedOrigin();
    if (!origin || !isListOf(*origin, baseURL))
        return std::nullopt;
    std::vector<std::string> ids;
    // Ids keep the order readCachedModels gives, unranked and without a placeholder.
    for (const ModelChoice& choice : readCachedModels(cacheFileURL()))
        ids.push_back(choice.id);
    return ids;
}

std::string ModelCatalog::resolveModelId(const std::string& id) const {
    const std::vector<ModelChoice> choices = cachedChoices(id);
    // The match is exact, case included. With zori-4.6 and zori-4.5 cached, "zori-2" is not listed
    // and resolves to zori-4.6.
    const bool listed =
        std::ranges::any_of(choices, [&](const ModelChoice& choice) { return choice.id == id; });
    return listed ? id : firstDefaultId(choices);
}

} // namespace kestrune
