#pragma once

#include "Engine/Session/SessionChange.hpp"
#include "Engine/Session/SessionSnapshot.hpp"
#include "Support/Stream.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace kestrune {

// What a session publishes through: its observers' change streams, the change counter, and the
// stored snapshot that any thread reads without waiting for the session.
//
// Owned by one session, which calls everything except `stored` under its own lock. The stored
// snapshot has a small lock of its own, held only to swap or copy a pointer, so a reader never
// delays the session and the session never waits for a reader.
class ChangeFeed {
  public:
    ChangeFeed();
    // Ends every observer's stream normally.
    ~ChangeFeed();
    ChangeFeed(const ChangeFeed&) = delete;
    ChangeFeed& operator=(const ChangeFeed&) = delete;

    // A new observer. Unbounded; its first change is `full` with the current generation, then come
    // the changes sent after it. Dropping the stream unsubscribes it.
    Stream<SessionChange> subscribe();
    // Sends to every observer; forgets those whose stream is gone.
    void send(const SessionChange& change);

    std::uint64_t generation() const { return generation_; }
    // This feed among every feed of the run, and its generation now.
    ChangeStamp stamp() const { return {publisher_, generation_}; }
    // The next generation, now current.
    std::uint64_t advance() { return ++generation_; }

    void store(std::shared_ptr<const SessionSnapshot> snapshot);
    // The last snapshot stored, or null; any thread.
    std::shared_ptr<const SessionSnapshot> stored() const;

  private:
    std::map<std::uint64_t, std::shared_ptr<StreamContinuation<SessionChange>>> observers_;
    std::uint64_t nextObserver_ = 0;
    std::uint64_t generation_ = 0;
    const std::uint64_t publisher_;

    mutable std::mutex snapshotMutex_;
    std::shared_ptr<const SessionSnapshot> snapshot_;
};

} // namespace kestrune
