#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>

namespace kestrune {

// Which sessions have lifecycle work in progress (an open, a creation, a rename, a deletion): one at a
// time per session id, the others waiting their turn. So two opens of one session make one actor (the
// second finds the first's), and a deletion never moves a folder that an open is still reading.
class SessionClaims {
  public:
    // Held work on one session id; released at destruction.
    class Claim {
      public:
        Claim(SessionClaims& claims, std::string id) : claims_(&claims), id_(std::move(id)) {}
        ~Claim();
        Claim(Claim&& other) noexcept;
        Claim& operator=(Claim&&) = delete;
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;

      private:
        SessionClaims* claims_;
        std::string id_;
    };

    // Waits while another holds `id`; nullopt when `stop` is requested first.
    std::optional<Claim> claim(const std::string& id, std::stop_token stop = {});
    bool isClaimed(const std::string& id) const;

  private:
    void release(const std::string& id);

    mutable std::mutex mutex_;
    std::condition_variable_any released_;
    std::set<std::string> held_;
};

} // namespace kestrune
