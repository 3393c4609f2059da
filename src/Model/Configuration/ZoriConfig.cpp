/*
 * Builds the default configuration around the catalogue's default model, and tells the vendor's
 * chat-proxy address from a user's own server.
 */
#include "Model/Configuration/ZoriConfig.hpp"
#include "Model/Catalog/ModelCatalog.hpp"
#include "Model/Vendor/ReplyParsing.hpp"

namespace kestrune {

ZoriConfig ZoriConfig::defaults(const ModelCatalog& catalog) {
    ZoriConfig config;
    config.defaultModel = catalog.defaultModelId();
    return config;
}

bool isOwnModelServer(std::string_view baseURL) {
    return trimmingSlashes(baseURL) != trimmingSlashes(defaultChatProxyBaseURL);
}

} // namespace kestrune
