/*
 * Checks which backend a request reaches, and how the stored settings that decide this are kept.
 * The router reads the demo flag from the shared defaults, asks the injected system functions
 * about on-device support, and then uses the backends given to configure. Its refusals arrive as
 * errors from the returned stream. Named backends make the chosen route visible in the first
 * event, while the HTTP tests run the real client against a local fake server. The store tests
 * cover the saved provider, the provider named in the configuration file, the reason texts and the
 * demo settings.
 */
#include "Inference/Demo/DemoModeStore.hpp"
#include "Inference/Http/SamplerClient.hpp"
#include "Inference/InferenceProviderStore.hpp"
#include "Inference/InferenceRouter.hpp"
#include "Inference/InferenceTestSupport.hpp"
#include "Model/Configuration/ConfigStore.hpp"
#include "Model/Configuration/ZoriConfig.hpp"
#include "support/FakeHttpServer.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using testkit::drain;
using testkit::FakeHttpServer;
using testkit::FakeReply;
using testkit::FakeTokens;

// Answers with one text delta naming itself.
class NamedBackend : public InferenceBackend {
  public:
    NamedBackend(InferenceProviderKind kind, std::string name) : kind_(kind), name_(std::move(name)) {}
    InferenceProviderKind kind() const override { return kind_; }
    // Both the delta and the end are queued before the stream is returned, so this backend needs
    // no producer thread and can be destroyed before the stream is read.
    SampleStream stream(SampleRequest) override {
        auto [stream, events] = makeStream<SampleEvent>();
        events->yield(SampleEvent::textDelta(name_));
        events->finish();
        // A structured binding is not moved implicitly by a return, so the move has to be written
        // out.
        return std::move(stream);
    }

  private:
    InferenceProviderKind kind_;
    std::string name_;
};

// The first thing a stream delivers: its first event, or "error(<text>)" when it fails with a refusal
// before any event.
std::string firstOutcome(SampleStream& stream) {
    // Only BackendError is turned into text; an exception of another type leaves this function and
    // fails the test. The stream is made by the caller, outside this try, so a refusal thrown by
    // the router itself would not be accepted as a stream error.
    try {
        auto first = stream.next();
        return first ? describe(*first) : "end";
    } catch (const BackendError& refusal) {
        return "error(" + std::string(refusal.what()) + ")";
    }
}

// `onDeviceSystem` and `support` are separate answers: whether the system has the on-device
// framework at all, and whether the model can be used now. The two `Configured` flags decide which
// backends are passed to configure.
struct RouteCase {
    const char* name;
    bool demoMode;
    InferenceProviderKind provider;
    bool onDeviceSystem;
    AppleIntelligenceSupport support;
    bool zoriConfigured;
    bool appleConfigured;
    std::string firstEvent;
};

TEST(InferenceRouter, RoutesByDemoModeProviderAndSystem) {
    const auto apple = InferenceProviderKind::appleIntelligence;
    const auto zori = InferenceProviderKind::zori;
    const auto off = AppleIntelligenceSupport::unavailable(
        AppleIntelligenceSupport::reasonText("Unavailable(reason: .appleIntelligenceNotEnabled)"));
    const auto ready = AppleIntelligenceSupport::available();
    // This value carries no reason text, so a refusal based on it falls back to the general "is
    // not available" sentence.
    const auto tooOld = AppleIntelligenceSupport::requiresMacOS27();
    // Demo mode comes before the provider, and works even when the chosen one is unavailable. An
    // on-device choice on a system without the framework is sent to zori. If zori is missing
    // there, the text asks the user to sign in, while a direct zori choice gives "not configured"
    // for the same missing backend.
    const std::vector<RouteCase> cases{
        {"demo wins over an unavailable on-device provider", true, apple, true, off, true, true,
         "textDelta(> **DEMO MOD)"},
        {"demo wins over zori", true, zori, false, tooOld, true, false, "textDelta(> **DEMO MOD)"},
        {"on-device ready and configured", false, apple, true, ready, true, true, "textDelta(apple)"},
        {"on-device ready, not configured", false, apple, true, ready, true, false,
         "error(Apple Intelligence backend not configured)"},
        {"on-device switched off", false, apple, true, off, true, true,
         "error(Turn on Apple Intelligence in system settings, then try again.)"},
        {"on-device without a reason text", false, apple, true, tooOld, true, true,
         "error(Apple Intelligence is not available.)"},
        {"on-device chosen where the system has none goes to zori", false, apple, false, tooOld, true, true,
         "textDelta(zori)"},
        {"on-device chosen where the system has none, unconfigured", false, apple, false, tooOld, false,
         false, "error(Not signed in. Open Credentials to sign in with vEZ.)"},
        {"zori configured", false, zori, false, tooOld, true, true, "textDelta(zori)"},
        {"zori before configure", false, zori, false, tooOld, false, false,
         "error(Zori backend not configured)"},
    };
    for (const auto& route : cases) {
        auto defaults = std::make_shared<MemoryDefaults>();
        // The flag is written through a temporary store; the router finds it because both use the
        // same defaults. These are made anew for each row, so demo mode cannot carry over to the
        // next one.
        DemoModeStore(defaults).setActive(route.demoMode);
        auto clock = std::make_shared<VirtualClock>();
        // The two functions capture `route` by reference, which is valid because the router lives
        // no longer than this iteration.
        InferenceRouter router(
            defaults, clock,
            RouterSystem{[&] { return route.onDeviceSystem; }, [&] { return route.support; }});
        // A null pointer is how a backend is left unconfigured.
        router.configure(route.zoriConfigured ? std::make_shared<NamedBackend>(zori, "zori") : nullptr,
                         route.appleConfigured ? std::make_shared<NamedBackend>(apple, "apple") : nullptr);
        auto stream = router.stream(SampleRequest{}, route.provider);
        EXPECT_EQ(firstOutcome(stream), route.firstEvent) << route.name;
    }
}

// Joins the router to the real client and a local server. Member order matters: `defaults` must
// exist before `router`, whose initializer uses it, and the router is destroyed before the server
// it may still be connected to.
class RouterOverHttp : public ::testing::Test {
  protected:
    SampleRequest request() {
        SampleRequest request;
        request.model = "zori-4.6";
        request.baseURL = server.baseUrl();
        return request;
    }

    FakeHttpServer server;
    // The client shares this object, so a test can change or remove the token after configure has
    // run.
    std::shared_ptr<FakeTokens> tokens = std::make_shared<FakeTokens>();
    std::shared_ptr<MemoryDefaults> defaults = std::make_shared<MemoryDefaults>();
    InferenceRouter router{
        defaults, std::make_shared<VirtualClock>(),
        RouterSystem{[] { return false; }, [] { return AppleIntelligenceSupport::requiresMacOS27(); }}};

    void SetUp() override { router.configure(std::make_shared<SamplerClient>(tokens)); }
};

TEST_F(RouterOverHttp, ZoriWithACredentialStreamsAndWithoutOneFailsInTheClient) {
    FakeReply reply;
    // There is no [DONE] marker here; the finish reason in the chunk is enough for a
    // "finished(stop)" event.
    reply.body = "data: {\"choices\":[{\"delta\":{\"content\":\"hi\"},\"finish_reason\":\"stop\"}]}\n\n";
    server.enqueue(reply);
    auto signedIn = drain(router.stream(request(), InferenceProviderKind::zori));
    EXPECT_EQ(signedIn.events, (std::vector<std::string>{"textDelta(hi)", "finished(stop)"}));
    EXPECT_FALSE(signedIn.error);

    // Removing the token affects the client already configured. With the default base URL, the
    // request then ends in the missing-key text, and the server's count stays at 1, the request
    // made while signed in.
    tokens->token.reset();
    auto vendors = request();
    vendors.baseURL = std::string(defaultChatProxyBaseURL);
    auto signedOut = drain(router.stream(vendors, InferenceProviderKind::zori));
    EXPECT_TRUE(signedOut.events.empty());
    EXPECT_EQ(signedOut.error, std::string(SamplerClient::missingKeyMessage));
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(RouterOverHttp, StoppingAZoriStreamAfterTheFirstDeltaAbandonsTheRequest) {
    FakeReply reply;
    reply.chunks = {"data: {\"choices\":[{\"delta\":{\"content\":\"one\"}}]}\n\n"};
    reply.chunkDelay = 20ms;
    // The pings keep the reply open after its one data chunk, so the stream does not end by itself
    // and only the stop can end it.
    reply.keepOpenWith = ": ping\n\n";
    server.enqueue(reply);
    std::stop_source stop;
    auto stream = router.stream(request(), InferenceProviderKind::zori);
    auto first = stream.next(stop.get_token());
    ASSERT_TRUE(first);
    EXPECT_EQ(describe(*first), "textDelta(one)");
    stop.request_stop();
    // After a stop, next returns nothing instead of throwing.
    EXPECT_FALSE(stream.next(stop.get_token()));
    // `stream` is still in scope here, so the disconnect comes from the stop and not from
    // destroying the stream. It shows that the request is dropped, and not merely left unread.
    EXPECT_TRUE(server.waitForDisconnect(200ms));
}

TEST(InferenceRouter, ConfiguringWithTheModelClientAlsoMakesTheOnDeviceBackend) {
    InferenceRouter router(
        std::make_shared<MemoryDefaults>(), std::make_shared<VirtualClock>(),
        RouterSystem{[] { return true; }, [] { return AppleIntelligenceSupport::available(); }});
    // With one argument, configure derives the on-device backend from the client as well. Without
    // that, the error below would be the "backend not configured" text from the routing table.
    router.configure(std::make_shared<SamplerClient>(std::make_shared<FakeTokens>()));
    // The backend itself then finds no on-device model here.
    auto result = drain(router.stream(SampleRequest{}, InferenceProviderKind::appleIntelligence));
    EXPECT_TRUE(result.events.empty());
    EXPECT_EQ(result.error, "Apple Intelligence is not available.");
    // The text alone could come from another error type, so the stored exception is rethrown to
    // check its type and kind.
    auto refusal = result.failureAs<BackendError>();
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->kind(), BackendError::Kind::unavailable);
}

TEST(InferenceProviderStore, KeepsTheOnDeviceChoiceOnlyWhereTheSystemHasIt) {
    auto defaults = std::make_shared<MemoryDefaults>();
    // `false` means that the system has no on-device framework. Such a store reads a saved
    // on-device choice as zori, writes zori when asked to save one, and leaves the "has chosen"
    // flag unset.
    InferenceProviderStore older(defaults, false);
    EXPECT_EQ(older.load(), InferenceProviderKind::zori);
    defaults->set("kestrune.inferenceProvider", "appleIntelligence");
    EXPECT_EQ(older.load(), InferenceProviderKind::zori);
    older.save(InferenceProviderKind::appleIntelligence);
    EXPECT_EQ(defaults->stringValue("kestrune.inferenceProvider"), "zori");
    EXPECT_FALSE(defaults->contains("kestrune.choseAppleIntelligence"));
    // Even a flag already present in the defaults is reported as false on this system.
    defaults->set("kestrune.choseAppleIntelligence", true);
    EXPECT_FALSE(older.hasChosenAppleIntelligence());

    auto fresh = std::make_shared<MemoryDefaults>();
    InferenceProviderStore newer(fresh, true);
    EXPECT_FALSE(newer.hasChosenAppleIntelligence());
    newer.save(InferenceProviderKind::appleIntelligence);
    EXPECT_EQ(newer.load(), InferenceProviderKind::appleIntelligence);
    EXPECT_TRUE(newer.hasChosenAppleIntelligence());
    newer.save(InferenceProviderKind::zori);
    EXPECT_EQ(newer.load(), InferenceProviderKind::zori);
    EXPECT_TRUE(newer.hasChosenAppleIntelligence()) << "the flag is never cleared";
    // The raw value must match exactly; the capital A makes it unknown, and an unknown value loads
    // as zori.
    fresh->set("kestrune.inferenceProvider", "AppleIntelligence");
    EXPECT_EQ(newer.load(), InferenceProviderKind::zori);
}

TEST(InferenceProviderStore, TakesTheConfiguredProviderOnlyWhenNoChoiceIsStored) {
    struct SeedCase {
        const char* name;
        std::string word;
        bool systemSupportsOnDevice;
        std::optional<std::string> storedBefore;
        std::optional<std::string> storedAfter;
        InferenceProviderKind loaded;
    };
    const auto apple = InferenceProviderKind::appleIntelligence;
    const auto zori = InferenceProviderKind::zori;
    // The configured word only fills an empty setting. Where the framework is missing, "apple" is
    // stored as "zori", so the result counts as a choice from then on. "openai" stores nothing,
    // and load returns zori merely as the default.
    const std::vector<SeedCase> cases{
        {"on-device named, where it exists", "Apple Intelligence", true, std::nullopt, "appleIntelligence",
         apple},
        {"on-device named, where it does not", "apple", false, std::nullopt, "zori", zori},
        {"zori named", "Zori Build", true, std::nullopt, "zori", zori},
        {"a choice already made stays", "fm", true, "zori", "zori", zori},
        {"a word that names no provider", "openai", true, std::nullopt, std::nullopt, zori},
    };
    for (const auto& seedCase : cases) {
        SCOPED_TRACE(seedCase.name);
        testkit::TempHome home;
        // The file must be in place before reload, which reads it and passes the provider word to
        // the store.
        home.dir().write("zori/config.toml", "[inference]\nprovider = \"" + seedCase.word + "\"\n");
        auto defaults = std::make_shared<MemoryDefaults>();
        if (seedCase.storedBefore) {
            defaults->set(std::string(InferenceProviderStore::providerKey), *seedCase.storedBefore);
        }
        auto providers = std::make_shared<InferenceProviderStore>(defaults, seedCase.systemSupportsOnDevice);

        ConfigStore(providers).reload();

        EXPECT_EQ(defaults->stringValue(std::string(InferenceProviderStore::providerKey)),
                  seedCase.storedAfter);
        EXPECT_EQ(providers->load(), seedCase.loaded);
        // An on-device provider taken from the configuration counts as chosen, just as one saved
        // by the user does.
        EXPECT_EQ(providers->hasChosenAppleIntelligence(), seedCase.loaded == apple);
    }
}

TEST(AppleIntelligenceSupport, ReasonTextsByContainedWord) {
    struct ReasonCase {
        const char* description;
        std::string text;
    };
    // The word is looked for anywhere in the description and without regard to case, as the first
    // two rows show. A description with no known word is put in parentheses at the end of a
    // general text, so it is not lost.
    const std::vector<ReasonCase> cases{
        {"unavailable(.appleIntelligenceNotEnabled)",
         "Turn on Apple Intelligence in system settings, then try again."},
        {"DEVICENOTELIGIBLE", "This computer doesn\u2019t support Apple Intelligence."},
        {"modelNotReady", "Apple Intelligence is still downloading or preparing. Try again shortly."},
        {"somethingElse",
         "Apple Intelligence unavailable. Check system settings \u2192 Apple Intelligence. (somethingElse)"},
    };
    for (const auto& reason : cases) {
        EXPECT_EQ(AppleIntelligenceSupport::reasonText(reason.description), reason.text);
    }
    // On the system these tests run on, the current support is the value without a reason, and its
    // empty status label leaves nothing to show.
    EXPECT_EQ(AppleIntelligenceSupport::current(), AppleIntelligenceSupport::requiresMacOS27());
    EXPECT_EQ(AppleIntelligenceSupport::requiresMacOS27().statusLabel(), "");
    EXPECT_EQ(AppleIntelligenceSupport::available().statusLabel(), "Available");
    EXPECT_EQ(AppleIntelligenceSupport::unavailable("why").detail(), "why");
}

TEST(DemoModeStore, ReadsAndWritesTheDefaults) {
    auto defaults = std::make_shared<MemoryDefaults>();
    DemoModeStore store(defaults);
    EXPECT_FALSE(store.isActive());
    store.setActive(true);
    EXPECT_TRUE(store.isActive());
    store.disable();
    // Turning demo mode off stores false and keeps the key, whereas clearing the session id below
    // removes its key.
    EXPECT_EQ(defaults->value("kestrune.demoMode"), Json(false));
    store.setSessionId("demo-show-format");
    EXPECT_EQ(store.sessionId(), "demo-show-format");
    store.setSessionId(std::nullopt);
    EXPECT_FALSE(defaults->contains("kestrune.demoSessionId"));
}

} // namespace
} // namespace kestrune
