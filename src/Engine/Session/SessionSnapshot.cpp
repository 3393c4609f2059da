#include "Engine/Session/SessionSnapshot.hpp"

#include <algorithm>

namespace kestrune {

Scrollback::Card SessionSnapshot::card(std::string_view id) const {
    const auto found = std::find_if(scrollback.begin(), scrollback.end(),
                                    [&](const Scrollback::Card& card) { return card->id == id; });
    return found == scrollback.end() ? nullptr : *found;
}

} // namespace kestrune
