/*
 * Supplies the shared default configuration, built once on first use with the catalog's default
 * model.
 */
#include "Model/ZoriConfig.hpp"
#include "Model/ModelCatalog.hpp"

namespace kestrune {

const ZoriConfig& ZoriConfig::defaults() {
    static const ZoriConfig value = [] {
        ZoriConfig config;
        config.defaultModel = ModelCatalog::defaultModelId();
        return config;
    }();
    return value;
}

} // namespace kestrune
