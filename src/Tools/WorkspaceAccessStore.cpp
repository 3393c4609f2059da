/*
 * Supplies the default access check, which accepts every path without throwing.
 */
#include "Tools/WorkspaceAccessStore.hpp"

namespace kestrune {

WorkspaceAccessStore::~WorkspaceAccessStore() = default;

void WorkspaceAccessStore::ensureAccess(const std::string&) const {}

} // namespace kestrune
