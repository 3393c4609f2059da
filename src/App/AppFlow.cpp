/*
 * Rethrows the exception in flight to read its message, as the promise is handed none.
 */
#include "App/AppFlow.hpp"

namespace kestrune {

void AppFlow::promise_type::unhandled_exception() noexcept {
    try {
        throw;
    } catch (const std::exception& error) {
        logLine(std::string("app flow failed: ") + error.what());
    } catch (...) {
        logLine("app flow failed");
    }
}

} // namespace kestrune
