// The main of kestrune-app-tests: runs the one test class its first argument names.
#include "AppTestRegistry.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace kestrune::testkit {
namespace {

// Built on first use: the tests register while the program's statics are built, in no set order.
std::map<std::string, AppTestMain>& appTests() {
    static std::map<std::string, AppTestMain> tests;
    return tests;
}

} // namespace

bool registerAppTest(const char* name, AppTestMain main) {
    const bool added = appTests().emplace(name, main).second;
    if (!added) {
        std::fprintf(stderr, "two app tests are named %s\n", name);
        std::abort();
    }
    return added;
}

} // namespace kestrune::testkit

int main(int argc, char* argv[]) {
    const auto& tests = kestrune::testkit::appTests();
    const auto test = argc > 1 ? tests.find(argv[1]) : tests.end();
    if (test == tests.end()) {
        std::fprintf(stderr, "usage: %s <test> [Qt Test arguments]; the tests:\n", argv[0]);
        for (const auto& [name, main] : tests) {
            std::fprintf(stderr, "  %s\n", name.c_str());
        }
        return 2;
    }
    // The test sees its own name as the program's: Qt Test's arguments follow it.
    return test->second(argc - 1, argv + 1);
}
