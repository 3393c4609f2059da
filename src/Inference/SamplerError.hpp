#pragma once

#include <stdexcept>
#include <string>

namespace kestrune {

class SamplingCancelled;

// Failures of the HTTP client; what() is the user-facing description, shown as it stands. A consumer
// tells them apart by kind() and code(), never by the text.
class SamplerError : public std::runtime_error {
  public:
    enum class Kind {
        http,
        notAuthenticated,
        invalidURL,
        emptyResponse,
        cancelled,
        // An error object the server sent inside a streamed reply that had begun; the description is its
        // message.
        replyError,
        // A reply that could not be read to its end: cut short, a tool call left open, or a line past the
        // reader's limit.
        brokenReply,
        // A model that the user's own server does not list: nothing was sent.
        unlistedModel,
    };

    // "HTTP <code>: " and the first 400 characters of the body.
    static SamplerError http(int code, std::string body);
    // The same, showing `message` (the server's own words for the error) in place of the body, which
    // is kept whole for whoever reads it.
    static SamplerError http(int code, std::string body, const std::string& message);
    // No credential, and the server is the vendor's: `description` says where one is set.
    static SamplerError notAuthenticated(const std::string& description);
    static SamplerError notAuthenticated();
    static SamplerError invalidURL();
    // The base cannot be read as a URL; `description` says why and what to type.
    static SamplerError invalidURL(const std::string& description);
    static SamplerError emptyResponse();
    static SamplingCancelled cancelled();
    static SamplerError replyError(const std::string& message);
    static SamplerError brokenReply(const std::string& description);
    static SamplerError unlistedModel(const std::string& description);

    Kind kind() const { return kind_; }
    // The HTTP status for `http`; 0 otherwise.
    int code() const { return code_; }
    // The whole response body for `http`, the server's message for `replyError`; empty otherwise.
    const std::string& body() const { return body_; }

  protected:
    SamplerError(Kind kind, int code, std::string body, const std::string& description);

  private:
    Kind kind_;
    int code_;
    std::string body_;
};

// A pass stopped before it ended, as its own type so it is caught before any failure: the producer was
// stopped (its backend went away, or the stop came between two lines of the reply) or the caller's own
// stop ended the read. Also the SamplerError of kind `cancelled`, described "Cancelled".
class SamplingCancelled : public SamplerError {
  public:
    SamplingCancelled();
};

} // namespace kestrune
