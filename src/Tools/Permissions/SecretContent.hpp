#pragma once

#include <optional>
#include <string_view>

namespace kestrune {

// The first well-known form of a secret found in a tool's result, in words for the user ("a private
// key", "a GitHub token"…): a private key block, an AWS access key with its secret beside it, a service
// account's "private_key", a kubeconfig's client key or token, a token with a provider's own prefix, or a
// .netrc password. None when the text holds none of them. Made to read results of tens of megabytes in
// one pass that stops only at a few kinds of byte; the text is whatever a file or command gave, so any
// bytes are read.
std::optional<std::string_view> secretIn(std::string_view text);

} // namespace kestrune
