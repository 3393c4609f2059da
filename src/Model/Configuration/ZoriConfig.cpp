#include "Model/Configuration/ZoriConfig.hpp"
#include "Model/Catalog/ModelCatalog.hpp"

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
