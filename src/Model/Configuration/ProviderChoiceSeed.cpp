/*
 * Defines the interface's virtual destructor out of line, in one translation unit.
 */
#include "Model/Configuration/ProviderChoiceSeed.hpp"

namespace kestrune {

ProviderChoiceSeed::~ProviderChoiceSeed() = default;

} // namespace kestrune
