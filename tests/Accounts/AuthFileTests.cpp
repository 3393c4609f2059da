/*
 * Tests how a browser session is read from auth.json, saved to it and removed from it. Each test
 * has a file in its own temporary directory, written as text, from a fixture or by AuthFile
 * itself, and the checks look at the credentials returned or at the file left behind. Saving keeps
 * the other members of an object, text that is not JSON is refused and left as it was, and a
 * removal that leaves no entry deletes the file.
 */
#include "Accounts/AuthFile.hpp"
#include "AccountsTestSupport.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace kestrune;
using namespace kestrune::testkit;
using namespace std::chrono_literals;

namespace {

const std::string issuer = "https://auth.example.test";
const std::string clientId(OAuthBrowserLogin::clientId);
// Entries are named by issuer and client id joined with "::", so this has to equal the name
// AuthFile forms from the same two values.
const std::string builtInKey = issuer + "::" + clientId;

fs::perms permissionsOf(const fs::path& path) {
    return fs::status(path).permissions() & fs::perms::mask;
}

// Both results are dereferenced unchecked, so call this only where the file must exist and parse.
Json readJsonFile(const fs::path& path) {
    return *parseJson(*readFileIfExists(path));
}

// The members are built in this order: `path` needs `dir`, and `file` needs `path`.
struct AuthFileTest : ::testing::Test {
    TempDir dir;
    fs::path path = dir / "auth.json";
    AuthFile file{path, issuer, clientId};

    void writeFixture(const std::string& name) { dir.write("auth.json", readFixture("accounts/" + name)); }
};

OAuthBrowserLogin::Session sampleSession() {
    OAuthBrowserLogin::Session session;
    session.accessToken = "new-access-token";
    session.refreshToken = "new-refresh";
    session.email = "me@example.com";
    session.userId = "user-7";
    session.firstName = "Ada";
    session.expiresAt = VirtualClock::defaultStart + 1h;
    session.createTime = VirtualClock::defaultStart;
    return session;
}

} // namespace

TEST_F(AuthFileTest, AnotherProgramsEntryReadsWithTheBuiltInDefaults) {
    writeFixture("auth-other-program.json");
    auto credentials = file.loadBrowserSession();
    ASSERT_TRUE(credentials);
    EXPECT_EQ(credentials->accessToken, "other-access-token");
    EXPECT_EQ(credentials->source, AuthCredentials::Source::session);
    EXPECT_EQ(credentials->oidcIssuer, issuer);
    EXPECT_EQ(credentials->oidcClientId, clientId);
    EXPECT_EQ(credentials->principalType, "User");
    EXPECT_EQ(credentials->userId, "user-42");
    EXPECT_EQ(credentials->principalId, "user-42");
    EXPECT_EQ(credentials->email, "someone@example.com");
    EXPECT_EQ(credentials->expiresAt, parseIsoDate("2026-01-05T10:20:30.000Z"));
    // A missing refresh token reads as an empty optional, not as an empty string.
    EXPECT_FALSE(credentials->refreshToken);
}

TEST_F(AuthFileTest, OnlyTheBuiltInEntryIsTriedWhenItExists) {
    // The built-in entry has an empty key and so gives no session; the usable entry beside it must
    // not be taken in its place.
    dir.write("auth.json", Json{{builtInKey, {{"key", ""}}}, {"other", {{"key", "usable"}}}}.dump());
    EXPECT_FALSE(file.loadBrowserSession());
}

// "tomorrow" is no date, so the exp claim inside the token decides, here five minutes after the
// clock's start.
TEST_F(AuthFileTest, UnparsableExpiryFallsBackToTheTokensOwnExp) {
    Date tokenExpiry = VirtualClock::defaultStart + 5min;
    dir.write("auth.json",
              Json{{builtInKey, {{"key", tokenExpiringAt(tokenExpiry)}, {"expires_at", "tomorrow"}}}}.dump());
    auto credentials = file.loadBrowserSession();
    ASSERT_TRUE(credentials);
    EXPECT_EQ(credentials->expiresAt, tokenExpiry);
}

TEST_F(AuthFileTest, MissingOrMalformedFilesReadAsNoSession) {
    // Nothing has been written yet, so this first check covers the missing file.
    EXPECT_FALSE(file.loadBrowserSession());
    // In turn: text that is not JSON, a top level that is not an object, an entry that is not an
    // object, and a key that is not a string.
    for (const char* text : {"not json", "[1,2]", "{\"x\": 5}", "{\"x\": {\"key\": 5}}"}) {
        dir.write("auth.json", text);
        EXPECT_FALSE(file.loadBrowserSession()) << text;
    }
}

TEST_F(AuthFileTest, PersistReplacesItsOwnEntryWholeAndKeepsEveryOtherMember) {
    writeFixture("auth-shared.json");
    ::chmod(path.c_str(), 0644);
    // Taken before the first save, as the measure for the members that must not change.
    auto original = readJsonFile(path);

    auto first = sampleSession();
    file.persistSession(first);
    auto second = first;
    // The first save stored a first name and this one has none. If entries were merged rather than
    // replaced, the old name would remain and the exact comparison below would fail.
    second.firstName.reset();
    second.accessToken = "second-access-token";
    file.persistSession(second);

    auto written = readJsonFile(path);
    // The file was 0644 before, so saving has narrowed it to 0600.
    EXPECT_EQ(permissionsOf(path), fs::perms::owner_read | fs::perms::owner_write);
    for (const auto& [name, value] : original.items()) {
        if (name != builtInKey) {
            EXPECT_EQ(written[name], value) << name;
        }
    }
    // principal_id repeats the user id, and both times are written in UTC with milliseconds.
    const Json expected = {
        {"key", "second-access-token"},
        {"auth_mode", "oidc"},
        {"create_time", "2026-01-01T00:00:00.000Z"},
        {"oidc_issuer", issuer},
        {"oidc_client_id", clientId},
        {"principal_type", "User"},
        {"refresh_token", "new-refresh"},
        {"email", "me@example.com"},
        {"user_id", "user-7"},
        {"principal_id", "user-7"},
        {"expires_at", "2026-01-01T01:00:00.000Z"},
    };
    EXPECT_EQ(written[builtInKey], expected);
    // An equal count means that the fixture already had the built-in entry and that no member was
    // added or lost.
    EXPECT_EQ(written.size(), original.size());
}

TEST_F(AuthFileTest, PersistNeverOverwritesAFileItCannotParse) {
    // Cut off inside another program's entry, so it does not parse; the key in it has to survive
    // byte for byte.
    const std::string garbage = "{\"someone-else::client\": {\"key\": \"precious\"";
    dir.write("auth.json", garbage);
    expectError<OAuthBrowserLogin::LoginError>(
        [&] { file.persistSession(sampleSession()); }, OAuthBrowserLogin::LoginError::Kind::persistFailed,
        "Could not save credentials: \"auth.json\" is not valid JSON and was left unchanged");
    EXPECT_EQ(dir.read("auth.json"), garbage);
}

TEST_F(AuthFileTest, PersistOverATopLevelThatIsNotAnObjectLeavesOnlyItsEntry) {
    // This is valid JSON, but an array has no named members to keep, so it is replaced instead of
    // refused.
    dir.write("auth.json", "[1, 2, 3]");
    file.persistSession(sampleSession());
    auto written = readJsonFile(path);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_TRUE(written.contains(builtInKey));
}

TEST_F(AuthFileTest, RemovingTheLastEntryDeletesTheFile) {
    file.persistSession(sampleSession());
    file.removeEntry(builtInKey);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_NO_THROW(file.removeEntry(builtInKey)) << "no file: nothing to do";
}

TEST_F(AuthFileTest, RemoversKeepTheFilesPermissions) {
    writeFixture("auth-shared.json");
    ::chmod(path.c_str(), 0600);
    file.removeEntry("not-there");
    EXPECT_EQ(permissionsOf(path), fs::perms::owner_read | fs::perms::owner_write);
    ::chmod(path.c_str(), 0640);
    // A real removal rewrites the file, and the group's read bit must outlast that, whereas
    // persistSession() sets 0600.
    file.removeEntry(builtInKey);
    EXPECT_EQ(permissionsOf(path), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(AuthFileTest, RemovingBrowserSessionsKeepsKeyOnlyEntriesAndValuesThatAreNotObjects) {
    writeFixture("auth-shared.json");
    file.removeBrowserSessionEntries();
    auto written = readJsonFile(path);
    // The entry with nothing but a key and the number under "version" stay; what else the fixture
    // holds counts as a browser session and goes.
    EXPECT_EQ(written, (Json{{"plain-api-key", {{"key", "sk-kept-by-another-tool"}}}, {"version", 3}}));
}

TEST_F(AuthFileTest, RemovingBrowserSessionsWritesNothingWhenNoneQualifies) {
    const std::string text = "{\"plain\":{\"key\":\"k\"}}";
    dir.write("auth.json", text);
    file.removeBrowserSessionEntries();
    // Compared as raw text, so a rewrite that changed only the layout would show as well.
    EXPECT_EQ(dir.read("auth.json"), text);

    dir.write("auth.json", "{}");
    file.removeBrowserSessionEntries();
    EXPECT_FALSE(fs::exists(path)) << "an empty object is deleted";
}

TEST_F(AuthFileTest, RemoversRefuseAFileThatIsNotJson) {
    dir.write("auth.json", "{oops");
    EXPECT_THROW(file.removeEntry(builtInKey), AuthFileError);
    EXPECT_THROW(file.removeBrowserSessionEntries(), AuthFileError);
    // Both removers have thrown by now, so one comparison shows that neither touched the file.
    EXPECT_EQ(dir.read("auth.json"), "{oops");
}
