#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kestrune {

// Upper-case UUIDs as makeUuid makes them, their random bytes drawn for many at a time: a loaded
// history's thousands of made-up ids cost a few system calls rather than one each.
class UuidMaker {
  public:
    std::string next();

  private:
    std::vector<unsigned char> pool_;
    std::size_t used_ = 0;
};

} // namespace kestrune
