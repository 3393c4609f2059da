#include "Support/UrlPasswordMask.hpp"

#include <gtest/gtest.h>

using namespace kestrune;

namespace {

const std::string mask(urlPasswordMask);

TEST(UrlPasswordMask, APasswordIsMaskedAndNothingElse) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"http://alice:Pw-s3cret-4411@10.0.0.5:8080/v1", "http://alice:" + mask + "@10.0.0.5:8080/v1"},
        {"https://alice:p@ss@models.example/v1?key=1", "https://alice:" + mask + "@models.example/v1?key=1"},
        {"http://alice:a:b@host", "http://alice:" + mask + "@host"},
        {"http://alice@host/v1", "http://alice@host/v1"},
        {"http://alice:@host/v1", "http://alice:@host/v1"},
        {"http://host:8080/v1/a:b@c", "http://host:8080/v1/a:b@c"},
        {"alice:secret@host", "alice:secret@host"},
        {"", ""},
    };
    for (const auto& [url, shown] : cases)
        EXPECT_EQ(withPasswordMasked(url), shown) << url;
}

TEST(UrlPasswordMask, AnEditKeepsThePasswordWhileTheMaskStands) {
    const std::string original = "http://alice:Pw-s3cret-4411@10.0.0.5:8080/v1";
    struct Case {
        const char* name;
        std::string edited;
        std::string url;
    };
    const std::vector<Case> cases{
        {"unchanged", "http://alice:" + mask + "@10.0.0.5:8080/v1", original},
        {"host and path edited", "https://alice:" + mask + "@models.example/api/v1",
         "https://alice:Pw-s3cret-4411@models.example/api/v1"},
        {"user edited", "http://bob:" + mask + "@10.0.0.5:8080/v1",
         "http://bob:Pw-s3cret-4411@10.0.0.5:8080/v1"},
        {"password typed over", "http://alice:new-pw@10.0.0.5:8080/v1",
         "http://alice:new-pw@10.0.0.5:8080/v1"},
        {"typed into the mask",
         "http://alice:\u2022\u2022x\u2022\u2022\u2022\u2022\u2022\u2022@10.0.0.5:8080/v1",
         "http://alice:x@10.0.0.5:8080/v1"},
        {"mask shortened", "http://alice:\u2022\u2022\u2022@10.0.0.5:8080/v1",
         "http://alice:@10.0.0.5:8080/v1"},
        {"user information removed", "http://10.0.0.5:8080/v1", "http://10.0.0.5:8080/v1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(withPasswordRestored(c.edited, original), c.url) << c.name;
    // With no password to keep, the mask is no password either.
    EXPECT_EQ(withPasswordRestored("http://alice:" + mask + "@host", "http://host"), "http://alice:@host");
}

} // namespace
