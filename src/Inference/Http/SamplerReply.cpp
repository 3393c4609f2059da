/*
 * Turns one HTTP response into sample events, or into the one error that ends the stream. The
 * status picks a mode, each chunk goes to that mode's handler, and the first bytes of a success
 * settle whether it is read as events, as one JSON body or not at all. While data arrives, trouble
 * is only noted in flags and the transfer stopped; finish, called after the transfer, reads the
 * flags and throws. For a refused request, the status, the collected text and two headers are
 * worked into words the user can act on.
 */
#include "Inference/Http/SamplerReply.hpp"

#include "Inference/Http/SamplerClient.hpp"
#include "Inference/Http/WireNames.hpp"
#include "Model/Vendor/ClientIdentity.hpp"
#include "Model/Vendor/PageTitle.hpp"
#include "Model/Vendor/ReplyParsing.hpp"
#include "Support/Json.hpp"
#include "Support/ServerUrl.hpp"
#include "Support/Text.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace kestrune {

namespace {

bool exceedsCharacters(const std::string& text, std::size_t limit) {
    // Bytes bound characters from above, so most lines need no counting.
    return text.size() > limit && graphemeCount(text) > limit;
}

// 500 is not among them: it takes the general path, where the server's own words are used when it
// gave some.
bool isGatewayStatus(int status) {
    return status == 502 || status == 503 || status == 504;
}

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
// White space a body may open with before its first byte tells its form; past this much, it is read as
// events.
constexpr std::size_t openingLimit = 64 * 1024;
// The server's own words quoted in a gateway error, at most.
constexpr std::size_t quotedWords = 200;

// The base URL a redirected chat request points to: the address without the path the client adds to
// a base, with a path alone taken on the server it came from. None when it names no such path.
std::optional<std::string> redirectedBase(std::string_view location, const std::optional<std::string>& from) {
    // Query and fragment go first, so that the text ends with the path compared below.
    std::string target = trimmed(location.substr(0, location.find_first_of("?#")));
    if (target.starts_with('/') && !target.starts_with("//") && from) {
        const std::size_t hostStart = from->find("://");
        if (hostStart != std::string::npos)
            target = from->substr(0, from->find('/', hostStart + 3)) + target;
    }
    // A trailing slash would keep the path from matching as a suffix.
    while (target.ends_with('/'))
        target.pop_back();
    for (std::string_view path : {wire::chatCompletionsPath, wire::responsesPath}) {
        // A path that found no server to join still lacks "://" and is passed over, since only a
        // full address can be entered as a base URL.
        if (target.ends_with(path) && target.size() > path.size() && target.find("://") != std::string::npos)
            return target.substr(0, target.size() - path.size());
    }
    return std::nullopt;
}

// "in 2 seconds", "in 5 minutes", "in 24 hours", "in 3 days": a wait in seconds (a fraction rounded up),
// in the largest unit that still counts it in whole numbers a person would say. None for text that is
// no such number.
std::optional<std::string> retryWait(std::string_view seconds) {
    // Checked in full before std::stod, which would throw on text that is no number: a sign, an
    // exponent or a date gives none. The length limit keeps the value within a long long.
    if (seconds.empty() || seconds.size() > 15 ||
        !std::ranges::all_of(seconds, [](unsigned char c) { return std::isdigit(c) || c == '.'; }) ||
        std::ranges::count(seconds, '.') > 1 || seconds.front() == '.' || seconds.back() == '.')
        return std::nullopt;
    // Rounded up so that nobody is told to come back too early: "1.2" gives 2, and only a zero
    // gives "now".
    const auto whole = static_cast<long long>(std::ceil(std::stod(std::string(seconds))));
    if (whole == 0)
        return "now";
    const auto counted = [](long long count, std::string_view unit) {
        // The singular is met with seconds only, as the larger units start at 2 or more.
        return "in " + std::to_string(count) + " " + std::string(unit) + (count == 1 ? "" : "s");
    };
    constexpr long long minute = 60, hour = 60 * minute, day = 24 * hour;
    const auto roundedUp = [](long long value, long long unit) { return (value + unit - 1) / unit; };
    // Each unit is kept until two of the next are full: 119 gives "in 119 seconds", 120 "in 2
    // minutes", and 121 is rounded up to "in 3 minutes".
    if (whole < 2 * minute)
        return counted(whole, "second");
    if (whole < 2 * hour)
        return counted(roundedUp(whole, minute), "minute");
    // This bound is inclusive: 172800 stays "in 48 hours", and one second more gives (172801 +
    // 86399) / 86400 = 3 days.
    if (whole <= 2 * day)
        return counted(roundedUp(whole, hour), "hour");
    return counted(roundedUp(whole, day), "day");
}

// The status's reason phrase, for a refusal that said nothing else.
std::string_view statusWords(int status) {
    switch (status) {
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 413:
        return "Content Too Large";
    case 415:
        return "Unsupported Media Type";
    case 422:
        return "Unprocessable Content";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    // A code without a case is named by its class. Redirects do not come here, as failWithStatus
    // throws for them earlier.
    default:
        return status >= 500 ? "Server Error" : "Client Error";
    }
}

} // namespace

// The parser's callback holds `this`, so the object must stay where it was built, and `events`
// must outlive it.
SamplerReply::SamplerReply(StreamContinuation<SampleEvent>& events, std::stop_token stop,
                           std::optional<std::string> ownServer)
    : events_(events), stop_(std::move(stop)),
      ownServer_(ownServer ? std::optional<std::string>(shownUrl(*ownServer)) : std::nullopt),
      parser_([this](SampleEvent event) {
          // Once a yield is refused, later events are dropped here, and the feeding code sees the
          // flag and ends the transfer.
          if (!consumerGone_ && !events_.yield(std::move(event))) {
              consumerGone_ = true;
          }
      }) {}

// Has to come before the first onData, since Mode::none refuses all data.
void SamplerReply::onResponse(int status, const std::vector<HttpHeader>& headers) {
    status_ = status;
    location_ = findHttpHeader(headers, "Location");
    retryAfter_ = findHttpHeader(headers, "Retry-After");
    if (isSuccessStatus(status)) {
        mode_ = Mode::undecided;
    } else if (isGatewayStatus(status) && !ownServer_) {
        // The vendor's gateway errors are worded from the status and "Retry-After" alone, so their
        // body is not read.
        mode_ = Mode::discard;
    } else {
        mode_ = Mode::collect;
        // Counted in graphemes, not bytes. The text of a 426 is quoted as it stands in its
        // message, so collecting stops sooner.
        errorLimit_ = status == 426 ? 800 : 2000;
    }
}

// The line that crosses the limit is kept whole, so the text can exceed it by part of that line.
// False stops the splitter and with it the transfer.
bool SamplerReply::collectLine(std::string_view line) {
    errorText_.append(line);
    if (exceedsCharacters(errorText_, errorLimit_)) {
        errorComplete_ = true;
        return false;
    }
    return true;
}

bool SamplerReply::onData(std::string_view chunk) {
    switch (mode_) {
    case Mode::none:
    case Mode::discard:
    case Mode::webPage:
        return false;
    case Mode::collect: {
        // A stop at the limit and a line too long both end the transfer; only the second is noted,
        // for finish to tell them apart.
        auto result = errorLines_.feed(chunk, [this](std::string_view line) { return collectLine(line); });
        lineTooLong_ = result == LineSplitter::Result::tooLong;
        return result == LineSplitter::Result::more;
    }
    case Mode::undecided:
        return decideForm(chunk);
    case Mode::events:
        return feedEvents(chunk);
    case Mode::wholeBody:
        return collectWholeBody(chunk);
    }
    return false;
}

// Holds the bytes until one that is neither byte-order mark nor white space shows the form, then
// replays everything held through the chosen handler, so no byte is lost.
bool SamplerReply::decideForm(std::string_view chunk) {
    body_.append(chunk);
    std::string_view opening = body_;
    // One or two bytes of a mark, or no bytes yet, decide nothing: wait for more.
    if (opening.size() < byteOrderMark.size() && byteOrderMark.starts_with(opening)) {
        return true;
    }
    if (opening.starts_with(byteOrderMark)) {
        opening.remove_prefix(byteOrderMark.size());
    }
    const auto first = opening.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos && body_.size() <= openingLimit) {
        return true;
    }
    if (first != std::string_view::npos && opening[first] == '<') {
        // Markup, not events: the base URL leads to a web page. Nothing more of it is read.
        mode_ = Mode::webPage;
        body_.clear();
        return false;
    }
    const bool whole = first != std::string_view::npos && opening[first] == '{';
    // body_ must be emptied before the replay: collectWholeBody appends to it and would otherwise
    // hold the opening twice.
    std::string held = std::exchange(body_, {});
    mode_ = whole ? Mode::wholeBody : Mode::events;
    return whole ? collectWholeBody(held) : feedEvents(held);
}

// The decoder asks before each line and after each event whether to go on, so a stop request takes
// effect within a chunk too.
bool SamplerReply::feedEvents(std::string_view chunk) {
    auto result = decoder_.feed(
        chunk,
        [this](std::string_view) {
            cancelledBetweenLines_ = stop_.stop_requested();
            return !cancelledBetweenLines_ && !consumerGone_;
        },
        [this](const SseEvent& event) {
            // False from the parser means the reply is over, which ends the transfer without being
            // a failure.
            replyEnded_ = !parser_.handleEvent(event);
            return !replyEnded_ && !consumerGone_;
        });
    lineTooLong_ = result == SseDecoder::Result::tooLong;
    return result == SseDecoder::Result::more;
}

bool SamplerReply::collectWholeBody(std::string_view chunk) {
    cancelledBetweenLines_ = stop_.stop_requested();
    if (cancelledBetweenLines_) {
        return false;
    }
    // The whole body gets the limit of a single line, and passing it is reported with the same
    // message.
    if (body_.size() + chunk.size() > LineSplitter::defaultLineLimit) {
        lineTooLong_ = true;
        return false;
    }
    body_.append(chunk);
    return true;
}

bool SamplerReply::finish() {
    if (mode_ == Mode::undecided) {
        // A body of white space only, or none: read as events, which end incomplete.
        mode_ = Mode::events;
        feedEvents(std::exchange(body_, {}));
    }
    // Comes before the modes, so a line too long is reported even when the status was an error.
    if (lineTooLong_) {
        throw SamplerError::brokenReply(std::string(SamplerClient::lineTooLongMessage));
    }
    switch (mode_) {
    case Mode::none:
        throw SamplerError::emptyResponse();
    case Mode::discard:
        // failWithStatus does not return, so no case is fallen into from here.
        failWithStatus();
    case Mode::collect:
        // A last line without a line end is still in the splitter and has to be added before the
        // text is read. After a stop at the limit, nothing more is wanted.
        if (!errorComplete_) {
            errorLines_.finish([this](std::string_view line) { return collectLine(line); });
        }
        // Left to the caller, which may send again with a refreshed token; serverWords still gives
        // the refusal's text.
        if (status_ == 401) {
            return true;
        }
        failWithStatus();
    case Mode::webPage:
        throw SamplerError::replyError(
            (ownServer_ ? "The server at " + *ownServer_ : std::string("The model service")) +
            " answered with a web page, not chat completions. Check the API base URL in Settings → Models: "
            "it is the address the server's chat completions are under, often ending in /v1.");
    case Mode::undecided:
    case Mode::events:
        finishEvents();
        return false;
    case Mode::wholeBody:
        finishWholeBody();
        return false;
    }
    return false;
}

// The parser sees the body only here, as one payload, and its events reach the consumer through
// the constructor's callback.
void SamplerReply::finishWholeBody() {
    if (cancelledBetweenLines_) {
        throw SamplerError::cancelled();
    }
    parser_.handlePayload(body_);
    if (consumerGone_) {
        return;
    }
    throwParserOutcome();
}

// More than a question: in events mode it may hand the last event to the consumer. lastEventRead_
// keeps a later finish from doing so again.
bool SamplerReply::endedBeforeTheBreak() {
    switch (mode_) {
    case Mode::events:
        if (consumerGone_ || cancelledBetweenLines_ || lineTooLong_) {
            return false;
        }
        // A last line cut short is no whole value, so it never passes for an end.
        readLastEvent();
        return parser_.reachedEnd();
    case Mode::wholeBody:
        // Nothing can follow a whole JSON value.
        return !lineTooLong_ && !cancelledBetweenLines_ && Json::accept(body_);
    default:
        return false;
    }
}

void SamplerReply::readLastEvent() {
    if (replyEnded_ || lastEventRead_) {
        return;
    }
    lastEventRead_ = true;
    // Stop requests are not looked at here: these bytes have already arrived, and reading them
    // waits for nothing.
    decoder_.finish([this](std::string_view) { return !replyEnded_; },
                    [this](const SseEvent& event) {
                        replyEnded_ = !parser_.handleEvent(event);
                        return !replyEnded_;
                    });
}

void SamplerReply::finishEvents() {
    // Asked before cancellation: with no consumer left, there is nobody to throw for.
    if (consumerGone_) {
        return;
    }
    if (cancelledBetweenLines_) {
        throw SamplerError::cancelled();
    }
    readLastEvent();
    // Asked again, because the event just read may be the one the consumer refused.
    if (consumerGone_) {
        return;
    }
    throwParserOutcome();
}

// Returning without a throw is what marks the reply as a complete success.
void SamplerReply::throwParserOutcome() const {
    if (const auto& failure = parser_.failure()) {
        throw *failure;
    }
    if (auto reason = parser_.incompleteReason()) {
        throw SamplerError::brokenReply(*reason);
    }
}

std::optional<std::string> SamplerReply::serverWords() const {
    return serverErrorMessage(errorText_);
}

// Opens with a space, to be appended to a finished sentence: "120" gives " Try again in 2
// minutes.", "0" gives " Try again now.", and a missing or unreadable header the general advice.
std::string SamplerReply::retryAdvice() const {
    const std::string after = retryAfter_ ? trimmed(*retryAfter_) : std::string();
    if (const std::optional<std::string> wait = retryWait(after))
        return " Try again " + *wait + ".";
    // An HTTP date, as the header may give: said as it is.
    if (after.ends_with("GMT"))
        return " Try again after " + graphemePrefix(after, 64) + ".";
    return " Try again in a moment.";
}

std::string SamplerReply::serverName() const {
    return ownServer_ ? "The server at " + *ownServer_ : std::string("The model service");
}

std::string SamplerReply::errorPageWords() const {
    if (status_ == 413)
        return "The request is too large for " +
               (ownServer_ ? "the server at " + *ownServer_ : std::string("the model service")) +
               " or a proxy in front of it, and sending it again sends it as large. Compact the session "
               "(/compact) or start a new one (/new).";
    if (status_ == 404 || status_ == 405)
        return "No chat completions answer under " +
               (ownServer_ ? *ownServer_ : std::string("the model service's address")) +
               ". Check the API base URL in Settings → Models: it is the address the server's chat "
               "completions are under, often ending in /v1.";
    // Only an own server's page gets this far with such a status; the vendor's is thrown for
    // earlier in failWithStatus.
    if (isGatewayStatus(status_))
        return serverName() + ", or a proxy in front of it, is down or busy." + retryAdvice();
    // The page's title often names its fix: "400 The plain HTTP request was sent to HTTPS port".
    if (const std::optional<std::string> title = webPageTitle(errorText_))
        return serverName() + " answered with a page titled \u201c" + *title +
               "\u201d, not with chat completions.";
    return serverName() + " failed and answered with an error page, not with its own words. Try again.";
}

// The order of the branches matters: 429 comes before the page check so that it keeps its retry
// advice, and the page check comes before any quoting so that markup is not shown as the server's
// words.
void SamplerReply::failWithStatus() {
    if (status_ == 426) {
        throw SamplerError::http(426, "Server rejected client version. Sent x-zori-client-version=" +
                                          std::string(clientVersion) + ". " + errorText_);
    }
    if (isGatewayStatus(status_) && !ownServer_) {
        throw SamplerError::http(status_, "vEZ gateway unavailable (" + std::to_string(status_) + ")." +
                                              retryAdvice());
    }
    if (status_ >= 300 && status_ < 400) {
        const std::string sends = serverName() + " sends requests on to ";
        if (!location_ || trimmed(*location_).empty())
            throw SamplerError::http(status_, errorText_,
                                     sends + "another address without naming it: check the API base URL in "
                                             "Settings → Models.");
        // With the vendor's service there is no base to join a bare path to, so such a redirect
        // falls through to the general wording below.
        if (const std::optional<std::string> base = redirectedBase(*location_, ownServer_))
            throw SamplerError::http(status_, errorText_,
                                     sends + *location_ + ": enter " + *base +
                                         " as the API base URL in Settings → Models.");
        throw SamplerError::http(
            status_, errorText_,
            sends + *location_ + ", not to chat completions: check the API base URL in Settings → Models.");
    }
    if (status_ == 429) {
        // The words of an error object are preferred, then plain text cut short; a page is not
        // quoted.
        std::optional<std::string> said = serverWords();
        if (!said && !isWebPage(errorText_) && !trimmed(errorText_).empty())
            said = graphemePrefix(trimmed(errorText_), quotedWords);
        std::string words = said.value_or("Too many requests");
        // The advice is a sentence of its own, so "Slow down" becomes "Slow down. Try again in 30
        // seconds."
        if (!words.ends_with('.'))
            words += '.';
        throw SamplerError::http(status_, errorText_, words + retryAdvice());
    }
    if (isWebPage(errorText_)) {
        // A page from the server or a proxy before it, not the server's own words: what its status means.
        throw SamplerError::http(status_, errorText_, errorPageWords());
    }
    // ownServer_ is set here, since the same status without it has thrown above; the dereference
    // below relies on that.
    if (isGatewayStatus(status_)) {
        // The user's own server (or a proxy before it): named, with its own words when it gave some.
        std::optional<std::string> words = serverErrorMessage(errorText_);
        if (!words && !trimmed(errorText_).empty()) {
            words = graphemePrefix(trimmed(errorText_), quotedWords);
        }
        throw SamplerError::http(status_, errorText_,
                                 "The server at " + *ownServer_ + " could not answer" +
                                     (words ? " (" + *words + ")" : "") + "." + retryAdvice());
    }
    if (auto message = serverErrorMessage(errorText_)) {
        throw SamplerError::http(status_, errorText_, *message);
    }
    if (trimmed(errorText_).empty()) {
        // Nothing but the status: what it means, and who said it.
        throw SamplerError::http(status_, errorText_,
                                 serverName() + " answered " + std::string(statusWords(status_)) +
                                     " and said nothing more." + (status_ >= 500 ? " Try again." : ""));
    }
    // Text that is neither a page nor a readable error object: the error gets it with the status
    // and no wording from here.
    throw SamplerError::http(status_, errorText_);
}

} // namespace kestrune
