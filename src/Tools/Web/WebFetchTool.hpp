#pragma once

#include "Support/Http.hpp"
#include "Tools/BuiltInTool.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// web_fetch: one http or https page as plain text, read in the character set it declares (decodePage), its
// markup stripped. Plain http is upgraded to https.
// Nothing on this machine (reachesThisMachine) is fetched: the host named is checked first, and the address
// every connection actually reaches (redirects included) is checked again before the request goes out,
// so no name or redirect leads back to a local service. Through a proxy, each hop's host and the
// addresses it resolves to here are checked instead of the proxy's, and the proxy is sent to the
// address checked, never given a name to resolve itself. Another network namespace of this machine (a
// container) is fetched: its own stack, not this machine's. A host on a private network
// (namesPrivateNetwork, isPrivateNetworkAddress) is fetched only when the call names it, which the
// permission gate asks about first (privateNetworkHost); any other hop to one, by name, number, redirect
// or what a public name resolves to, is refused naming it.
class WebFetchTool : public BuiltInTool {
  public:
    static constexpr std::string_view name = "web_fetch";
    static constexpr std::size_t textCharacters = 40000;
    // The most of a body read; the rest is left unread and the answer says so.
    static constexpr std::size_t downloadCap = 10 * 1024 * 1024;
    static constexpr std::string_view localRefusal = "Refusing to fetch local network address";
    static constexpr std::string_view privateRefusal =
        ": an address on a private network, reached only when a call names it (and the user is asked)";

    // Whether a connection to a peer (numeric address, port) may carry the request.
    using ConnectionPolicy = std::function<bool(std::string_view address, int port)>;
    // Every peer but this machine and the local ranges (reachesThisMachine), as the kernel routes now.
    static bool isRemotePeer(std::string_view address, int port);
    // Every host but the names and numeric addresses of namesThisMachine, judged as looked up
    // (lookedUpHost).
    static bool isRemoteHost(std::string_view host);
    // The host of a call's "url", as looked up (lookedUpHost), when it is on a private network (and not
    // this machine): the call is asked about first, naming it.
    static std::optional<std::string> privateNetworkHost(std::string_view argumentsJSON);

    explicit WebFetchTool(std::shared_ptr<HttpClient> http, ConnectionPolicy mayConnect = isRemotePeer);
    static ToolDefinition makeDefinition();

    ToolResult run(const std::string& argumentsJSON, const ToolContext& context,
                   std::stop_token stop) const override;

  private:
    std::shared_ptr<HttpClient> http_;
    ConnectionPolicy mayConnect_;
};

} // namespace kestrune
