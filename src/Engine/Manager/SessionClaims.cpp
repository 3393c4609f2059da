/*
 * Hands out one claim per session id and lets other callers sleep until the holder's claim is
 * destroyed.
 */
#include "Engine/Manager/SessionClaims.hpp"

#include <utility>

namespace kestrune {

SessionClaims::Claim::~Claim() {
    if (claims_)
        claims_->release(id_);
}

SessionClaims::Claim::Claim(Claim&& other) noexcept
    : claims_(std::exchange(other.claims_, nullptr)), id_(std::move(other.id_)) {}

std::optional<SessionClaims::Claim> SessionClaims::claim(const std::string& id, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    // The predicate decides the result, so a free id is claimed even when stop was already
    // requested.
    if (!released_.wait(lock, stop, [&] { return !held_.contains(id); }))
        return std::nullopt;
    held_.insert(id);
    return std::optional<Claim>(std::in_place, *this, id);
}

bool SessionClaims::isClaimed(const std::string& id) const {
    std::lock_guard lock(mutex_);
    return held_.contains(id);
}

void SessionClaims::release(const std::string& id) {
    std::lock_guard lock(mutex_);
    held_.erase(id);
    // Waiters for different ids share this condition, so waking just one could wake the wrong one.
    released_.notify_all();
}

} // namespace kestrune
