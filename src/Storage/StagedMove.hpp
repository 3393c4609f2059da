#pragma once

#include <filesystem>
#include <string_view>

namespace kestrune {

// A move to another file system that a crash can never leave half done where a listing sees it. The
// source first vanishes in one rename into a hidden folder beside it (".kestrune-move-<id>", holding the
// moved item and a record of both ends); only then is it copied to the destination, and the hidden folder
// goes last. A crash part-way leaves that folder, which finishInterruptedMove completes at the next start.
namespace StagedMove {

// Moves `source` to `destination` (which must be free, its parent existing) by copying. When the copy
// fails, the source is put back and the copy's error thrown. When the copy stands but the hidden source
// cannot be removed, that error is thrown; the leftover is finished at the next start.
void moveByCopying(const std::filesystem::path& source, const std::filesystem::path& destination);

bool isInterruptedMoveName(std::string_view name);

// Completes the move a crash cut short, given its hidden folder: the item is copied to its destination
// unless a whole copy already stands there, or dropped when the destination lies inside `discarded` (a
// folder emptied at start anyway); then the folder goes. Without an item (the crash came before the
// source moved), the folder simply goes. A folder whose record cannot be read, or whose item can be
// neither copied nor put back, is left as it is. Never throws.
void finishInterruptedMove(const std::filesystem::path& leftover, const std::filesystem::path& discarded);

// True when `inner` is `outer` or lies inside it, compared component by component.
bool isWithin(const std::filesystem::path& inner, const std::filesystem::path& outer);

} // namespace StagedMove

} // namespace kestrune
