/*
 * Builds scrollback cards, session snapshots and a recording SessionOps for tests of the session
 * screen. The card builders all go through cardOf, which turns a CardSpec into an immutable shared
 * entry, and snapshotWith takes a list of such cards. ScriptedOps writes requests as text into one
 * list, so a test can compare both their arguments and their order.
 */
#pragma once

#include "App/SessionOps.hpp"
#include "Engine/Scrollback/Scrollback.hpp"
#include "Engine/Session/SessionSnapshot.hpp"

#include <QStringList>

#include <memory>
#include <string>
#include <vector>

namespace kestrune::testkit {

// A card as the session screen's tests need one.
struct CardSpec {
    std::string id;
    ScrollbackEntryKind kind = ScrollbackEntryKind::assistant;
    std::string body;
    std::string title;
    std::optional<std::string> status;
    bool streaming = false;
    bool collapsed = false;
    std::optional<std::string> toolName;
};

// Moves the strings out of the spec and freezes the entry behind a pointer to const. A card can
// therefore be shared between snapshots, and a changed card has to be built anew under the same
// id.
inline Scrollback::Card cardOf(CardSpec spec) {
    ScrollbackEntry entry;
    entry.id = std::move(spec.id);
    entry.kind = spec.kind;
    entry.body = std::move(spec.body);
    entry.title = std::move(spec.title);
    entry.status = std::move(spec.status);
    entry.isStreaming = spec.streaming;
    entry.isCollapsed = spec.collapsed;
    entry.toolName = std::move(spec.toolName);
    return std::make_shared<const ScrollbackEntry>(std::move(entry));
}

// A finished read, which folds into a group with its neighbours.
inline Scrollback::Card finishedRead(std::string id) {
    return cardOf({.id = std::move(id),
                   .kind = ScrollbackEntryKind::tool,
                   .title = "read_file",
                   .status = "done",
                   .toolName = "read_file"});
}

inline Scrollback::Card answer(std::string id, std::string body = "text", bool streaming = false) {
    return cardOf({.id = std::move(id), .body = std::move(body), .streaming = streaming});
}

inline Scrollback::Card prompt(std::string id, std::string body = "do it") {
    return cardOf({.id = std::move(id), .kind = ScrollbackEntryKind::user, .body = std::move(body)});
}

// Ids are the prefix and a number from zero: answers(3) gives c0, c1 and c2, and a count of zero
// gives an empty list. Two lists joined in one scrollback need different prefixes to keep their
// ids distinct.
inline std::vector<Scrollback::Card> answers(int count, const std::string& prefix = "c") {
    std::vector<Scrollback::Card> cards;
    for (int i = 0; i < count; ++i) {
        cards.push_back(answer(prefix + std::to_string(i)));
    }
    return cards;
}

inline SessionSnapshot snapshotWith(std::string sessionId, std::vector<Scrollback::Card> cards) {
    SessionSnapshot snapshot;
    snapshot.summary = SessionSummary(SessionInfo{std::move(sessionId), "/w"}, "zori-4", Date{}, Date{});
    snapshot.summary.generatedTitle = "Session title";
    snapshot.model = "zori-4";
    snapshot.scrollback = std::move(cards);
    return snapshot;
}

// Records what the session screen asks of the app.
struct ScriptedOps : SessionOps {
    QStringList calls;
    double bottomChromeHeight = 0;

    void renameSession(const QString& id, const QString& title) override {
        calls << "rename " + id + " " + title;
    }
    void sendNow(const QString& id) override { calls << "sendNow " + id; }
    void removeQueuedPrompt(const QString& id) override { calls << "remove " + id; }
    void clearQueue() override { calls << "clearQueue"; }
    void openRewindSheet(int index) override { calls << "rewind " + QString::number(index); }
    void dismissBtw() override { calls << "dismissBtw"; }
    void clearRewindComposerRestore() override { calls << "clearRestore"; }
    void showCards(CardsWanted wanted) override {
        // Indexed by the enum's numeric value, so the names must stay in the order of CardsWanted,
        // with one for each of its values.
        static constexpr const char* names[]{"earlier", "first", "later", "newest"};
        calls << QStringLiteral("cards ") + names[static_cast<int>(wanted)];
    }
    // Keeps the latest height only and leaves `calls` alone, so layout reports do not disturb
    // comparisons of the log.
    void setSessionBottomChromeHeight(double height) override { bottomChromeHeight = height; }
};

} // namespace kestrune::testkit
