#pragma once

#include "Model/ModelCatalog.hpp"
#include "Support/Json.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace kestrune {

// A JSON number as a whole number: fractions truncated toward zero; non-finite values and
// values outside the signed 64-bit range count as absent, as do strings.
std::optional<std::int64_t> catalogInteger(const Json& value);

// One element of the service's "data" array; nullopt when it has no usable id.
std::optional<ModelCatalog::RemoteModel> remoteModelFromService(const Json& element,
                                                                const std::string& defaultBase);

// One member of the cache's "models" object; nullopt when it is dropped.
std::optional<ModelChoice> cachedChoice(const std::string& memberName, const Json& value);

// The whole models_cache.json document.
Json catalogCacheDocument(const ModelCatalog::RemoteCatalog& catalog, bool browserSession,
                          const std::string& fetchedAt);

} // namespace kestrune
