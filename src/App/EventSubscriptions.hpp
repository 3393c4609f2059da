#pragma once

#include "Support/EventBus.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestrune {

// Subscriptions to an event bus that end with their owner: a delivery not yet started when it goes
// never reaches a handler.
class EventSubscriptions {
  public:
    EventSubscriptions() = default;
    EventSubscriptions(const EventSubscriptions&) = delete;
    EventSubscriptions& operator=(const EventSubscriptions&) = delete;
    ~EventSubscriptions() {
        for (std::uint64_t token : tokens_) {
            bus_->unsubscribe(token);
        }
    }

    void add(const std::shared_ptr<EventBus>& bus, std::string name, EventBus::Handler handler) {
        bus_ = bus;
        tokens_.push_back(bus->subscribe(std::move(name), std::move(handler)));
    }

  private:
    std::shared_ptr<EventBus> bus_;
    std::vector<std::uint64_t> tokens_;
};

} // namespace kestrune
