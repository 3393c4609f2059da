/*
 * Checks how a typed server address is judged and what the user is told about it. Addresses that
 * cannot be used are refused from their text alone; the others are tried by
 * ChatEndpointCheck::probe, with a curl client against a local fake server. Each test queues its
 * replies by path before the probe and then compares the finding with what it expects. In the
 * tables each case has a server of its own, so no reply or recorded request passes from one case
 * to the next.
 */
#include "Inference/Http/ChatEndpointCheck.hpp"
#include "Support/ServerBaseProblem.hpp"

#include "support/FakeHttpServer.hpp"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

using testkit::FakeHttpServer;
using testkit::FakeReply;
using Kind = ChatEndpointFinding::Kind;

TEST(ChatEndpointCheckTest, TypedBasesThatCannotBeUsedAreRefusedInPlainWords) {
    struct Case {
        const char* typed;
        // Empty: usable.
        std::string problem;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080/v1", ""},
        {"  HTTPS://models.example/api/ ", ""},
        {"", "Enter the URL the server's chat completions are under, for example http://127.0.0.1:8080/v1."},
        {"   ",
         "Enter the URL the server's chat completions are under, for example http://127.0.0.1:8080/v1."},
        {"localhost:8080/v1", "\u201clocalhost:8080/v1\u201d needs http:// or https:// in front, for example "
                              "http://localhost:8080/v1."},
        {"127.0.0.1:8080", "\u201c127.0.0.1:8080\u201d needs http:// or https:// in front, for example "
                           "http://127.0.0.1:8080."},
        {"http://my server/v1", "A URL has no spaces: \u201chttp://my server/v1\u201d cannot be used."},
        {"http://a\tb", "A URL has no spaces: \u201chttp://a\tb\u201d cannot be used."},
        {"ftp://models.example/v1", "Only http:// and https:// servers can be used, not ftp://."},
        {"://models.example", "\u201c://models.example\u201d is not a URL a server can be reached at."},
        {"http://", "\u201chttp://\u201d is not a URL a server can be reached at."},
        {"http://[::1/v1", "\u201chttp://[::1/v1\u201d is not a URL a server can be reached at."},
    };
    for (const Case& c : cases) {
        // A usable address gives no problem, which value_or turns into the empty text of the
        // table.
        EXPECT_EQ(serverBaseProblem(c.typed).value_or(""), c.problem) << c.typed;
    }
}

// Each server answers a path with a status or not at all; what the check says of the typed base.
TEST(ChatEndpointCheckTest, TheServerIsAskedAsTypedThenWithV1) {
    struct Case {
        const char* name;
        // Appended to the server's address.
        const char* typedPath;
        std::vector<std::pair<std::string, int>> replies;
        bool keySet;
        Kind kind;
        // "{url}" stands for the server's address.
        std::string text;
        // Set only where the endpoint was found with /v1 added; it is then the base to use in
        // place of the typed one.
        std::optional<std::string> betterBase;
        // The paths in the order they must be asked, with none left out or added.
        std::vector<std::string> asked;
    };
    // In "only with v1" the typed "/" adds no second slash: the probe asks /chat/completions and
    // gets 404, then asks /v1/chat/completions and gets 422. That is a find, with the server's
    // address plus /v1 as the better base.
    const Case cases[] = {
        {"as typed",
         "/v1",
         {{"/v1/chat/completions", 400}},
         false,
         Kind::found,
         "Chat completions answer at {url}/v1/chat/completions.",
         std::nullopt,
         {"/v1/chat/completions"}},
        {"only with v1",
         "/",
         {{"/chat/completions", 404}, {"/v1/chat/completions", 422}},
         false,
         Kind::found,
         "Chat completions answer at {url}/v1/chat/completions, with /v1 added to the URL as typed.",
         "{url}/v1",
         {"/chat/completions", "/v1/chat/completions"}},
        {"neither",
         "/api",
         {{"/api/chat/completions", 404}, {"/api/v1/chat/completions", 405}},
         false,
         Kind::none,
         "No chat-completions endpoint at {url}/api/chat/completions or {url}/api/v1/chat/completions.",
         std::nullopt,
         {"/api/chat/completions", "/api/v1/chat/completions"}},
        {"v1 not second-guessed",
         "/v1",
         {{"/v1/chat/completions", 404}},
         false,
         Kind::none,
         "No chat-completions endpoint at {url}/v1/chat/completions.",
         std::nullopt,
         {"/v1/chat/completions"}},
        {"asks for a key",
         "",
         {{"/chat/completions", 401}},
         false,
         Kind::found,
         "Chat completions answer at {url}/chat/completions. The server asks for an API key: enter it in "
         "Settings \u2192 Account \u2192 Enter API key\u2026.",
         std::nullopt,
         {"/chat/completions"}},
        {"refuses the key",
         "",
         {{"/chat/completions", 404}, {"/v1/chat/completions", 403}},
         true,
         Kind::found,
         "Chat completions answer at {url}/v1/chat/completions, with /v1 added to the URL as typed. The "
         "server "
         "refused the API key set in Settings \u2192 Account \u2192 Enter API key\u2026.",
         "{url}/v1",
         {"/chat/completions", "/v1/chat/completions"}},
        {"answers with a failure",
         "/v1",
         {{"/v1/chat/completions", 500}},
         false,
         Kind::found,
         "Chat completions answer at {url}/v1/chat/completions.",
         std::nullopt,
         {"/v1/chat/completions"}},
        {"redirects",
         "/v1",
         {{"/v1/chat/completions", 301}},
         false,
         Kind::unreachable,
         "{url}/v1/chat/completions sends requests on to https://elsewhere.example/v1: enter the URL they go "
         "to instead.",
         std::nullopt,
         {"/v1/chat/completions"}},
    };
    for (const Case& c : cases) {
        FakeHttpServer server;
        // The server's address is known only at run time, so the table holds a placeholder of 5
        // characters. The loop replaces each occurrence until none is left, which relies on the
        // address not containing the placeholder itself.
        const auto withURL = [&](std::string text) {
            for (std::size_t at; (at = text.find("{url}")) != std::string::npos;)
                text.replace(at, 5, server.baseUrl());
            return text;
        };
        for (const auto& [path, status] : c.replies) {
            std::vector<HttpHeader> headers;
            // The redirect's target is given in this header, and the expected text repeats it.
            if (status == 301)
                headers.push_back({"Location", "https://elsewhere.example/v1"});
            server.enqueue(path, FakeReply::withBody(status, "{\"error\":{\"message\":\"no\"}}", headers));
        }
        const std::optional<std::string> token =
            c.keySet ? std::optional<std::string>("sk-own") : std::nullopt;
        const ChatEndpointFinding finding =
            ChatEndpointCheck::probe(*makeCurlHttpClient(), server.baseUrl() + c.typedPath, token);
        EXPECT_EQ(finding.kind, c.kind) << c.name;
        EXPECT_EQ(finding.text, withURL(c.text)) << c.name;
        EXPECT_EQ(finding.betterBase, c.betterBase ? std::optional(withURL(*c.betterBase)) : std::nullopt)
            << c.name;
        std::vector<std::string> asked;
        for (const auto& request : server.requests()) {
            asked.push_back(request.path);
            EXPECT_EQ(request.method, "POST") << c.name;
            // Nothing to answer: no message goes, whatever the server makes of the ask.
            EXPECT_NE(request.body.find("\"messages\":[]"), std::string::npos) << c.name;
            // The key must arrive as a bearer token with each ask, and without a key the header
            // must be missing, not empty.
            EXPECT_EQ(request.header("Authorization"),
                      c.keySet ? std::optional<std::string>("Bearer sk-own") : std::nullopt)
                << c.name;
        }
        EXPECT_EQ(asked, c.asked) << c.name;
    }
}

// Only a server that answered an ask without a key or a password is one that needs no sign-in; where the
// key goes is said as the caller names its place.
TEST(ChatEndpointCheckTest, OnlyAnAnswerWithoutAKeyShowsNoSignInIsNeeded) {
    struct Case {
        const char* name;
        int status;
        std::optional<std::string> token;
        bool withPassword;
        bool answeredWithoutSignIn;
        std::string textEnd;
    };
    // Passed to the probe as the name of the place where the key is entered; it appears in the
    // text instead of the Settings path seen in the table above.
    const std::string place = "the API key field below";
    const std::vector<Case> cases{
        {"answered, no key", 400, std::nullopt, false, true, "/v1/chat/completions."},
        {"answered to a key", 400, "sk-own", false, false, "/v1/chat/completions."},
        {"answered to a password", 400, std::nullopt, true, false, "/v1/chat/completions."},
        {"asks for a key", 401, std::nullopt, false, false,
         "The server asks for an API key: enter it in " + place + "."},
        {"refuses the key", 403, "sk-own", false, false,
         "The server refused the API key set in " + place + "."},
    };
    for (const Case& c : cases) {
        FakeHttpServer server;
        server.enqueue("/v1/chat/completions", FakeReply::withBody(c.status, "{}"));
        const std::string base =
            c.withPassword ? "http://alice:Pw-s3cret-4411@" + server.baseUrl().substr(7) : server.baseUrl();
        const ChatEndpointFinding finding =
            ChatEndpointCheck::probe(*makeCurlHttpClient(), base + "/v1", c.token, {}, place);
        EXPECT_EQ(finding.kind, Kind::found) << c.name;
        EXPECT_EQ(finding.answeredWithoutSignIn, c.answeredWithoutSignIn) << c.name;
        // Only the end is compared, since the text begins with an address that differs from run to
        // run.
        EXPECT_TRUE(finding.text.ends_with(c.textEnd)) << c.name << ": " << finding.text;
    }
}

// A base that leads to a server's web interface: every path answers its page with a success status.
TEST(ChatEndpointCheckTest, AWebPageIsNoChatEndpoint) {
    FakeHttpServer server;
    const std::vector<HttpHeader> html{{"Content-Type", "text/html"}};
    const std::string page = "\n<!DOCTYPE html>\n<html><head><title>Chat</title></head><body></body></html>";
    // Both paths need a reply: the page at the first one does not end the probe, which goes on to
    // /v1. The text then names the second path, and the count below confirms two requests.
    server.enqueue("/chat/completions", FakeReply::withBody(200, page, html));
    server.enqueue("/v1/chat/completions", FakeReply::withBody(200, page, html));
    const ChatEndpointFinding finding =
        ChatEndpointCheck::probe(*makeCurlHttpClient(), server.baseUrl(), std::nullopt);
    EXPECT_EQ(finding.kind, Kind::none);
    EXPECT_EQ(finding.text,
              server.baseUrl() +
                  "/v1/chat/completions answered with a web page, not chat completions: enter the URL "
                  "the server's chat completions are under, often ending in /v1.");
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST(ChatEndpointCheckTest, AServerNobodyListensOnIsSaidToBeUnreachable) {
    std::string base;
    {
        FakeHttpServer gone;
        base = gone.baseUrl();
    }
    const ChatEndpointFinding finding =
        ChatEndpointCheck::probe(*makeCurlHttpClient(), base + "/v1", std::nullopt);
    EXPECT_EQ(finding.kind, Kind::unreachable);
    // The reason after the colon comes from the failed connection and may vary, so only the fixed
    // beginning is compared.
    EXPECT_TRUE(finding.text.starts_with("Could not reach " + base + "/v1/chat/completions: "))
        << finding.text;
    EXPECT_FALSE(finding.betterBase);
}

// Builds a finding from two addresses, the typed base and the one that answered, so no server is
// needed here. The slash at the end of the typed base is dropped before the path is added, and the
// answering base is returned as the better one.
TEST(ChatEndpointCheckTest, WhatTheModelClientFoundWithV1IsSaid) {
    EXPECT_EQ(
        ChatEndpointCheck::answeredWithVersion("http://127.0.0.1:8080/", "http://127.0.0.1:8080/v1"),
        (ChatEndpointFinding{Kind::found,
                             "Chat completions answered at http://127.0.0.1:8080/v1/chat/completions, not "
                             "at http://127.0.0.1:8080/chat/completions as typed.",
                             "http://127.0.0.1:8080/v1"}));
}

} // namespace
} // namespace kestrune
