// The user defaults, reached by the views through the app model.
#include "App/AppModel.hpp"

#include "Engine/CoreServices.hpp"

namespace kestrune {

Defaults& AppModel::userDefaults() const {
    return *services_.core.defaults();
}

} // namespace kestrune
