#include "Model/Configuration/ZoriConfig.hpp"
#include "Model/Catalog/ModelCatalog.hpp"

namespace kestrune {

ZoriConfig ZoriConfig::defaults(const ModelCatalog& catalog) {
    ZoriConfig config;
    config.defaultModel = catalog.defaultModelId();
    return config;
}

} // namespace kestrune
