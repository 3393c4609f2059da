#pragma once

#include "Model/Catalog/ModelCatalog.hpp"
#include "Support/Json.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace kestrune {

// One element of the service's "data" array; nullopt when it has no usable id.
std::optional<ModelCatalog::RemoteModel> remoteModelFromService(const Json& element,
                                                                const std::string& defaultBase);

// One member of the cache's "models" object; nullopt when it is dropped.
std::optional<ModelChoice> cachedChoice(const std::string& memberName, const Json& value);

// The whole models_cache.json document.
Json catalogCacheDocument(const ModelCatalog::RemoteCatalog& catalog, bool browserSession,
                          const std::string& fetchedAt);

} // namespace kestrune
