// Engine rules: the token estimate of a large conversation, the preparation of every model
// request, compaction to a target, and the inline-image scanner; and a long reply streamed through
// a session actor. Each has an anchor: the least work of the same kind on the same data (counting
// code points, copying the messages, a plain search through the text, reading the reply's deltas
// from a stream into one string).
#include "Engine/Compaction/CompactionEngine.hpp"
#include "Engine/Context/TokenEstimate.hpp"
#include "Engine/CoreServices.hpp"
#include "Engine/Session/SessionActor.hpp"
#include "SessionBenchSupport.hpp"
#include "Support/Dates.hpp"
#include "Support/OneShot.hpp"
#include "Tools/Permissions/PermissionGate.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <thread>

namespace {

using namespace kestrune;
using bench::BenchHome;

// Prose with code and one accented word per line, so every text takes the full Unicode path.
std::string textOf(std::size_t bytes, bool multiByte) {
    const std::string line = multiByte
                                 ? "The café's build fails in src/main.cpp: expected ';' before '}' token.\n"
                                 : "The cafe's build fails in src/main.cpp: expected ';' before '}' token.\n";
    std::string text;
    text.reserve(bytes + line.size());
    while (text.size() < bytes)
        text += line;
    text.resize(bytes);
    return text;
}

std::string dataURL(std::size_t bytes) {
    std::string url = "data:image/png;base64,";
    url.append(bytes - url.size(), 'Q');
    return url;
}

ConversationMessage message(MessageRole role, std::string content) {
    ConversationMessage made;
    made.role = role;
    made.content = std::move(content);
    return made;
}

// 2 MB of text in 200 messages, and two user messages carrying a 1 MB data URL each.
std::vector<ConversationMessage> estimateConversation(bool multiByte) {
    std::vector<ConversationMessage> messages;
    for (int i = 0; i < 200; ++i)
        messages.push_back(
            message(i % 2 == 0 ? MessageRole::user : MessageRole::assistant, textOf(10'000, multiByte)));
    for (int i = 0; i < 2; ++i) {
        ConversationMessage pasted = message(MessageRole::user, "look at this");
        pasted.parts = {MessageContentPart::text("look at this"),
                        MessageContentPart::imageURL(dataURL(1'000'000))};
        messages.push_back(std::move(pasted));
    }
    return messages;
}

// 1,000 messages, 4 MB: prompts, answers with a tool call each, results (every tenth 70 KB and
// cut by the light pass), and three pasted screenshots of 100 KB.
std::vector<ConversationMessage> requestConversation(bool multiByte) {
    std::vector<ConversationMessage> messages{message(MessageRole::system, textOf(8'000, false))};
    int call = 0;
    while (messages.size() < 1'000) {
        ConversationMessage prompt = message(MessageRole::user, textOf(500, multiByte));
        if (messages.size() % 300 == 1)
            prompt.parts = {MessageContentPart::text(prompt.content),
                            MessageContentPart::imageURL(dataURL(100'000))};
        messages.push_back(std::move(prompt));
        ConversationMessage answer = message(MessageRole::assistant, textOf(1'500, multiByte));
        const std::string id = "call-" + std::to_string(call++);
        answer.toolCalls = {{id, "read_file", R"({"path":"src/main.cpp"})"}};
        messages.push_back(std::move(answer));
        ConversationMessage result =
            message(MessageRole::tool, textOf(call % 10 == 0 ? 70'000 : 1'200, multiByte));
        result.toolCallId = id;
        messages.push_back(std::move(result));
    }
    return messages;
}

std::size_t totalBytes(const std::vector<ConversationMessage>& messages) {
    std::size_t bytes = 0;
    for (const ConversationMessage& item : messages) {
        bytes += item.content.size();
        for (const MessageContentPart& part : item.parts)
            bytes += part.value.size();
    }
    return bytes;
}

void BM_TokenEstimateTotal(benchmark::State& state) {
    const std::vector<ConversationMessage> messages = estimateConversation(state.range(0) != 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(TokenEstimate::total(messages));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * totalBytes(messages)));
    state.counters["tokens"] = static_cast<double>(TokenEstimate::total(messages));
}
BENCHMARK(BM_TokenEstimateTotal)->ArgName("multiByte")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Anchor: counting the code points of the same texts, the least a character count can do.
void BM_AnchorCountCodePoints(benchmark::State& state) {
    const std::vector<ConversationMessage> messages = estimateConversation(state.range(0) != 0);
    for (auto _ : state) {
        std::size_t count = 0;
        for (const ConversationMessage& item : messages) {
            count += static_cast<std::size_t>(std::count_if(item.content.begin(), item.content.end(),
                                                            [](char c) { return (c & 0xC0) != 0x80; }));
            for (const MessageContentPart& part : item.parts)
                count += static_cast<std::size_t>(std::count_if(part.value.begin(), part.value.end(),
                                                                [](char c) { return (c & 0xC0) != 0x80; }));
        }
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * totalBytes(messages)));
}
BENCHMARK(BM_AnchorCountCodePoints)->ArgName("multiByte")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PrepareForRequest(benchmark::State& state) {
    const std::vector<ConversationMessage> messages = requestConversation(state.range(0) != 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(CompactionEngine::prepareForRequest(messages));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * totalBytes(messages)));
    state.counters["messages"] = static_cast<double>(messages.size());
    state.counters["MB"] = static_cast<double>(totalBytes(messages)) / 1e6;
}
BENCHMARK(BM_PrepareForRequest)->ArgName("multiByte")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Anchor: copying the conversation, which every request needs anyway.
void BM_AnchorCopyMessages(benchmark::State& state) {
    const std::vector<ConversationMessage> messages = requestConversation(state.range(0) != 0);
    for (auto _ : state) {
        std::vector<ConversationMessage> copy = messages;
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * totalBytes(messages)));
}
BENCHMARK(BM_AnchorCopyMessages)->ArgName("multiByte")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The whole ladder down to a summary: the compaction before a sampling pass of a full session.
void BM_CompactToTarget(benchmark::State& state) {
    const std::vector<ConversationMessage> messages = requestConversation(state.range(0) != 0);
    const Date now = currentDate();
    for (auto _ : state)
        benchmark::DoNotOptimize(CompactionEngine::compact(messages, 96'736, "", 10, now));
    state.counters["tokensBefore"] = static_cast<double>(TokenEstimate::total(messages));
}
BENCHMARK(BM_CompactToTarget)->ArgName("multiByte")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Linear in the text: real data URLs between words, and as many false starts ("data:image/png,")
// as a text can hold.
std::string imageText(std::size_t bytes) {
    const std::string piece = "see data:image/png;base64," + std::string(2'000, 'Q') +
                              "== then data:image/png,AAAA data:image/data:image/ words\n";
    std::string text;
    while (text.size() < bytes)
        text += piece;
    return text;
}

void BM_StripInlineImageData(benchmark::State& state) {
    const std::string text = imageText(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(CompactionEngine::stripInlineImageData(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_StripInlineImageData)->RangeMultiplier(4)->Range(1 << 18, 1 << 24)->Complexity(benchmark::oN);

// Anchor: finding every "data:image/" in the same text.
void BM_AnchorFindImagePrefix(benchmark::State& state) {
    const std::string text = imageText(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::size_t found = 0;
        for (std::size_t at = text.find("data:image/"); at != std::string::npos;
             at = text.find("data:image/", at + 1))
            ++found;
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_AnchorFindImagePrefix)->Arg(1 << 24);

// A reply of `deltas` text deltas of 10 bytes each, all waiting in the stream: the model at its
// fastest, so the figure is the engine's own cost per delta.
SampleStream replyStream(std::int64_t deltas) {
    auto [stream, producer] = makeStream<SampleEvent>();
    for (std::int64_t i = 0; i < deltas; ++i)
        producer->yield(SampleEvent::textDelta("0123456789"));
    producer->finish();
    return std::move(stream);
}

// The reply streamed through an observed session: gathered in place, one card replacement and one
// patch per 66 ms window, with an observer reading the changes on its own thread.
void BM_StreamReplyThroughSession(benchmark::State& state) {
    const std::int64_t deltas = state.range(0);
    BenchHome home;
    SessionActor::Setup setup;
    setup.summary = home.services->sessions().createSession((home.root / "workspace").string(), "zori-4");
    setup.permissions = std::make_shared<PermissionGate>(
        PermissionMode::ask, home.services->permissionGrants(), home.services->permissionBroker());
    auto actor = SessionActor::create(*home.services, std::move(setup));
    actor->markViewingHistory(true);
    actor->activate();
    actor->setUIObservationEnabled(true);
    std::jthread observer([changes = actor->changes()]() mutable {
        while (changes.next()) {
        }
    });

    std::size_t reply = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string cardId = "answer-" + std::to_string(reply++);
        ScrollbackEntry card;
        card.id = cardId;
        card.kind = ScrollbackEntryKind::assistant;
        card.isStreaming = true;
        actor->appendScrollback(card);
        home.model->add(replyStream(deltas));
        auto ended = std::make_shared<OneShot<std::size_t>>();
        state.ResumeTiming();

        actor->startTurnTask([&actor, cardId, ended](const TurnTicket& ticket) {
            const SampleAccum accum = actor->sampleOnce({}, cardId, "thinking", ticket);
            actor->finishTurnTask(ticket);
            ended->resume(accum.assistantText.size());
        });
        benchmark::DoNotOptimize(ended->wait());
    }
    state.SetItemsProcessed(state.iterations() * deltas);
    state.SetBytesProcessed(state.iterations() * deltas * 10);
    actor.reset();
}
BENCHMARK(BM_StreamReplyThroughSession)
    ->ArgName("deltas")
    ->Arg(20'000)
    ->Arg(40'000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Anchor: the same deltas read from their stream into one string.
void BM_AnchorReadReplyIntoString(benchmark::State& state) {
    const std::int64_t deltas = state.range(0);
    for (auto _ : state) {
        state.PauseTiming();
        SampleStream stream = replyStream(deltas);
        state.ResumeTiming();
        std::string text;
        while (std::optional<SampleEvent> event = stream.next())
            text += event->as<SampleEvent::TextDelta>()->text;
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations() * deltas);
}
BENCHMARK(BM_AnchorReadReplyIntoString)
    ->ArgName("deltas")
    ->Arg(20'000)
    ->Arg(40'000)
    ->Unit(benchmark::kMillisecond);

} // namespace
