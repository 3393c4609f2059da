#pragma once

namespace kestrune {

// How much a listing of the sessions on disk proves about the sessions it does not show.
enum class ListingExtent {
    // Every session on disk is listed: a session not listed is gone.
    whole,
    // The listing stopped at its maximum: a session not listed may still be on disk.
    cut,
    // A folder could not be read: the listing proves nothing about what it does not show.
    partial,
};

} // namespace kestrune
