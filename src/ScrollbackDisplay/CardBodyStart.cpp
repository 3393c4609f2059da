#include "ScrollbackDisplay/CardBodyStart.hpp"

#include "Support/Text.hpp"

namespace kestrune {

BodyStart bodyStart(std::string_view body, std::size_t limit) {
    if (body.size() <= limit)
        return {std::string(body), false};
    const std::size_t lineEnd = body.substr(0, limit).rfind('\n');
    if (lineEnd != std::string_view::npos && lineEnd >= limit / 2)
        return {std::string(body.substr(0, lineEnd)), true};
    // A cluster that runs past the window is cut where the window ends; no real text has one so long.
    constexpr std::size_t longestCluster = 64;
    return {graphemePrefixFittingBytes(body.substr(0, limit + longestCluster), limit), true};
}

} // namespace kestrune
