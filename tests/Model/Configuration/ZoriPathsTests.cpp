/*
 * Tests how folder locations are derived from the environment, how a project path becomes a single
 * folder name, and how the folders are created. Each test sets the variables it needs through
 * scoped helpers, and fromEnvironment is called afresh after each change. Short paths are
 * percent-encoded whole, while long ones are reduced to their last parts plus a hash. The rest
 * deals with session ids that are fit for a folder name and with directory creation that stops at
 * the first failure.
 */
#include "Model/Configuration/ZoriPaths.hpp"
#include "Support/Text.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

using namespace kestrune;
using kestrune::testkit::ScopedEnv;
using kestrune::testkit::TempDir;
using kestrune::testkit::TempHome;
namespace fs = std::filesystem;

namespace {

// 250 characters of two UTF-8 bytes each: a cut by bytes could land inside one.
std::string repeatedAccent() {
    // Each half is 250 bytes, but percent-encoding turns every "é" into six characters, so the
    // encoded path is far too long for one folder name.
    std::string text;
    for (int i = 0; i < 125; ++i)
        text += "é";
    return text + "/" + text;
}

} // namespace

// An unset and an empty ZORI_HOME both mean .zori under HOME, a leading "~" is expanded from HOME,
// and an absolute path is used as it is. Each block ends the life of its ScopedEnv before the next
// value is set.
TEST(ZoriPaths, HomeFollowsZoriHomeOnEveryCall) {
    TempDir dir;
    ScopedEnv home("HOME", dir.path().string());
    {
        ScopedEnv zori("ZORI_HOME", std::nullopt);
        EXPECT_EQ(ZoriPaths::fromEnvironment().home(), dir.path() / ".zori");
    }
    {
        ScopedEnv zori("ZORI_HOME", "");
        EXPECT_EQ(ZoriPaths::fromEnvironment().home(), dir.path() / ".zori");
    }
    {
        ScopedEnv zori("ZORI_HOME", "~/agent");
        EXPECT_EQ(ZoriPaths::fromEnvironment().home(), dir.path() / "agent");
        EXPECT_EQ(ZoriPaths::fromEnvironment().configFile(), dir.path() / "agent" / "config.toml");
    }
    ScopedEnv zori("ZORI_HOME", "/srv/zori");
    EXPECT_EQ(ZoriPaths::fromEnvironment().memoryDirectory(), fs::path("/srv/zori/memory"));
    EXPECT_EQ(ZoriPaths::fromEnvironment().installedPluginsDirectory(),
              fs::path("/srv/zori/installed-plugins"));
    EXPECT_EQ(ZoriPaths::fromEnvironment().rulesSummaryCacheDirectory(),
              fs::path("/srv/zori/cache/rules-summaries"));
}

TEST(ZoriPaths, AppSupportFollowsXdgDataHome) {
    TempDir dir;
    ScopedEnv home("HOME", dir.path().string());
    {
        ScopedEnv data("XDG_DATA_HOME", "/data");
        EXPECT_EQ(ZoriPaths::fromEnvironment().sessionCacheStoreURL(),
                  fs::path("/data/Kestrune/SessionCache.store"));
    }
    // Unset, empty and relative values are all ignored in favour of .local/share under HOME, so
    // the data never lands relative to the current directory.
    for (std::optional<std::string> unusable : {std::optional<std::string>(), std::optional<std::string>(""),
                                                std::optional<std::string>("relative/data")}) {
        ScopedEnv data("XDG_DATA_HOME", unusable);
        EXPECT_EQ(ZoriPaths::fromEnvironment().deletedSessionsDirectory(),
                  dir.path() / ".local" / "share" / "Kestrune" / "DeletedSessions");
    }
}

// The path is tidied before encoding: a trailing or doubled slash, "." and ".." disappear, so
// different spellings of a folder share one key. The names "." and ".." have their dots encoded,
// as they would otherwise point to a real folder. "../.." needs no such care, because with its
// slash encoded it is an ordinary name.
TEST(ProjectKey, EncodesTheStandardisedPath) {
    TempDir dir;
    ScopedEnv home("HOME", "/home/me");
    struct Case {
        const char* path;
        const char* key;
    };
    const Case cases[] = {
        {"/Users/me/my app", "%2FUsers%2Fme%2Fmy%20app"},
        {"/Users/me/my app/", "%2FUsers%2Fme%2Fmy%20app"},
        {"/Users/me/./my app", "%2FUsers%2Fme%2Fmy%20app"},
        {"/Users/me//x/../my app", "%2FUsers%2Fme%2Fmy%20app"},
        {"~/src", "%2Fhome%2Fme%2Fsrc"},
        {"/tmp/café", "%2Ftmp%2Fcaf%C3%A9"},
        {"/a/100%/b?c#d", "%2Fa%2F100%25%2Fb%3Fc%23d"},
        {"/k/!$&'()*+,-.:;=_~@", "%2Fk%2F!$&'()*+,-.:;=_~@"},
        {"/", "%2F"},
        // Relative paths never make a key that leaves the sessions folder.
        {"", "%2E"},
        {"./a/..", "%2E"},
        {"..", "%2E%2E"},
        {"../..", "..%2F.."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZoriPaths::projectKey(c.path), c.key) << c.path;
}

TEST(ProjectKey, ShortensFrom256EncodedBytes) {
    const std::string tail = "/Parent/My Project";
    // Each "/" takes three bytes once encoded. The tail becomes 3 + 6 + 3 + 2 + 3 + 7 = 24 bytes,
    // so 3 + 228 + 24 gives 255, the longest key that is kept whole. One more "p" makes 256 and
    // triggers the short form.
    const std::string at255 = "/" + std::string(228, 'p') + tail;
    const std::string at256 = "/" + std::string(229, 'p') + tail;
    EXPECT_EQ(ZoriPaths::projectKey(at255).size(), 255u);
    EXPECT_EQ(ZoriPaths::projectKey(at255), "%2F" + std::string(228, 'p') + "%2FParent%2FMy%20Project");

    // Sixteen hex digits are the most a 64-bit hash can need, so the buffer has room to spare.
    char hash[32];
    std::snprintf(hash, sizeof hash, "%llx", static_cast<unsigned long long>(djb2Hash(at256)));
    EXPECT_EQ(ZoriPaths::projectKey(at256), std::string("Parent-My-Project-") + hash);
    // The hash covers the standardised path, so a trailing "/" changes nothing.
    EXPECT_EQ(ZoriPaths::projectKey(at256 + "/"), ZoriPaths::projectKey(at256));
    // Both keys start with "Parent-My-Project-", so only the hash keeps the two projects apart.
    EXPECT_NE(ZoriPaths::projectKey("/" + std::string(230, 'p') + tail), ZoriPaths::projectKey(at256));
}

// The last components can be too long by themselves: 200 + 1 + 200 bytes already exceed 255 before
// the hash is added. The name part has to be cut, never the hash, and the cut must not split a
// UTF-8 character.
TEST(ProjectKey, LongComponentsStillMakeAUsableFolderName) {
    const std::string paths[] = {
        "/" + std::string(200, 'a') + "/" + std::string(200, 'b'),
        "/" + std::string(254, 'c'),
        "/" + repeatedAccent(),
    };
    for (const auto& path : paths) {
        std::string key = ZoriPaths::projectKey(path);
        EXPECT_LE(key.size(), 255u);
        EXPECT_EQ(key.find('/'), std::string::npos);
        EXPECT_TRUE(isValidUtf8(key));
        char hash[32];
        std::snprintf(hash, sizeof hash, "-%llx", static_cast<unsigned long long>(djb2Hash(path)));
        EXPECT_TRUE(endsWith(key, hash)) << key;
    }
}

// The start value 5381 is 0x1505, and each step multiplies by 33 and adds a byte. The bytes must
// be taken as unsigned: E9 adds 233, where a signed char would add -23. A thousand of them
// overflow 64 bits many times, which for unsigned integers is defined to wrap.
TEST(Djb2, MatchesKnownValuesAndWraps) {
    EXPECT_EQ(djb2Hash(""), 0x1505u);
    EXPECT_EQ(djb2Hash("abc"), 0xb885c8bu);
    std::uint64_t expected = 5381;
    std::string longText(1000, '\xE9');
    for (unsigned char byte : longText)
        expected = expected * 33 + byte;
    EXPECT_EQ(djb2Hash(longText), expected);
}

// Ids may hold letters, digits and hyphens, and are lowercased, so both spellings of an id lead to
// the same folder. Anything else throws, including dots, slashes, spaces, underscores, non-ASCII
// letters and the empty string.
TEST(ZoriPaths, SessionDirectoryAcceptsOnlyFolderSafeIds) {
    ScopedEnv zori("ZORI_HOME", "/z");
    const std::string id = "5f0c3a52-9b1e-4c1f-8d7a-2a41f1e0c9b3";
    EXPECT_EQ(ZoriPaths::fromEnvironment().sessionDirectory("/w", id), fs::path("/z/sessions/%2Fw") / id);
    EXPECT_EQ(ZoriPaths::fromEnvironment().sessionDirectory("/w", uppercased(id)),
              fs::path("/z/sessions/%2Fw") / id);
    EXPECT_EQ(ZoriPaths::fromEnvironment().sessionDirectory("/w", "demo-guide"),
              fs::path("/z/sessions/%2Fw/demo-guide"));
    EXPECT_EQ(ZoriPaths::fromEnvironment().sessionDirectory("/w", "Demo-Show-1"),
              fs::path("/z/sessions/%2Fw/demo-show-1"));
    for (const char* bad :
         {"", ".", "..", "../../etc", "a.b", "a_b", "a b", "5f0c3a52-9b1e-4c1f-8d7a-2a41f1e0c9b3/..",
          "/5f0c3a52-9b1e-4c1f-8d7a-2a41f1e0c9b", "caf\xc3\xa9"})
        EXPECT_THROW(ZoriPaths::fromEnvironment().sessionDirectory("/w", bad), InvalidSessionIdError) << bad;
}

TEST(EnsureDirectories, CreatesTheLayoutAndLeavesWhatIsThere) {
    TempHome home;
    fs::create_directories(home.zoriHome());
    // A plain file occupies the name of a folder in the layout. It counts as present and is kept,
    // and the remaining folders are still created.
    home.dir().write("zori/memory", "not a folder");
    ASSERT_NO_THROW(ZoriPaths::fromEnvironment().ensureDirectories());
    EXPECT_TRUE(fs::is_regular_file(home.zoriHome() / "memory"));
    EXPECT_EQ(home.dir().read("zori/memory"), "not a folder");
    for (const char* name :
         {"sessions", "skills", "plugins", "agents", "personas", "hooks", "workflows", "logs"})
        EXPECT_TRUE(fs::is_directory(home.zoriHome() / name)) << name;
    EXPECT_TRUE(fs::is_directory(ZoriPaths::fromEnvironment().deletedSessionsDirectory()));
    // The bundled and installed-plugins folders are not part of what ensureDirectories creates.
    EXPECT_FALSE(fs::exists(ZoriPaths::fromEnvironment().bundledDirectory()));
    EXPECT_FALSE(fs::exists(ZoriPaths::fromEnvironment().installedPluginsDirectory()));
}

TEST(EnsureDirectories, StopsAtTheFirstFolderItCannotCreate) {
    TempHome home;
    // The home itself is a file: it is left alone, and its first subfolder cannot be made.
    home.dir().write("zori", "a file");
    EXPECT_THROW(ZoriPaths::fromEnvironment().ensureDirectories(), fs::filesystem_error);
    // The application support folder comes after those in the home, so the exception leaves it
    // uncreated.
    EXPECT_FALSE(fs::exists(ZoriPaths::fromEnvironment().appSupportDirectory()));
}

TEST(EnsureDirectories, APathThatCannotBeLookedAtIsAFailureNotAFolder) {
    TempDir dir;
    // A link to itself: every path through it fails with a loop, and nothing may count as made.
    fs::create_symlink("loop", dir / "loop");
    ScopedEnv home("HOME", dir.path().string());
    ScopedEnv zori("ZORI_HOME", (dir / "loop" / "zori").string());
    ScopedEnv data("XDG_DATA_HOME", (dir / "data").string());
    // The existence check fails with an error here, which must not be taken for "already there".
    // If it were, the call would go on and create the data folder.
    EXPECT_THROW(ZoriPaths::fromEnvironment().ensureDirectories(), fs::filesystem_error);
    EXPECT_FALSE(fs::exists(dir / "data"));
}
