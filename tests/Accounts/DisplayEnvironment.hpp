#pragma once

#include "support/TempDir.hpp"

#include <unicode/locid.h>

#include <ctime>
#include <string>

namespace kestrune::testkit {

// Dates shown to the user depend on the time zone and the locale: fix both for the scope.
class FixedDisplayEnvironment {
  public:
    explicit FixedDisplayEnvironment(const std::string& timeZone = "Europe/Berlin") : zone_("TZ", timeZone) {
        ::tzset();
        UErrorCode status = U_ZERO_ERROR;
        previous_ = icu::Locale::getDefault();
        icu::Locale::setDefault(icu::Locale::getUS(), status);
    }
    ~FixedDisplayEnvironment() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(previous_, status);
    }
    FixedDisplayEnvironment(const FixedDisplayEnvironment&) = delete;
    FixedDisplayEnvironment& operator=(const FixedDisplayEnvironment&) = delete;

  private:
    ScopedEnv zone_;
    icu::Locale previous_;
};

} // namespace kestrune::testkit
