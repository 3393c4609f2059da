/*
 * Turns the state of a model server's listing into one line for the user. An empty result means
 * there is nothing to report, which happens only once the server has listed at least one model.
 */
#include "Model/Catalog/ModelServerListing.hpp"

namespace kestrune {

std::string listingStatus(const ModelServerListing& listing, std::string_view place) {
    const std::string named(place);
    switch (listing.state) {
    case ModelServerListing::State::notAsked:
        return named + " not asked for its models yet";
    case ModelServerListing::State::asking:
        return "Asking " + named + " for its models…";
    case ModelServerListing::State::failed:
        return named + " did not list its models" + (listing.failure.empty() ? "" : ": " + listing.failure);
    case ModelServerListing::State::listed:
        break;
    }
    return listing.ids.empty() ? named + " lists no models" : std::string();
}

} // namespace kestrune
