/*
 * Turns a host and port into numeric address strings. Fixed answers are searched first, and the
 * system resolver is asked only when they yield no address. A failed lookup gives an empty list,
 * not an exception.
 */
#include "Support/HostLookup.hpp"

#include "Support/Text.hpp"

#include <netdb.h>
#include <sys/socket.h>

#include <memory>

namespace kestrune {

namespace {

std::string_view withoutBrackets(std::string_view text) {
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']')
        text = text.substr(1, text.size() - 2);
    return text;
}

std::vector<std::string> fixedAnswerFor(std::string_view host, int port,
                                        const std::vector<std::string>& fixedAnswers) {
    // Host a.test and port 80 give "a.test:80:"; the last colon keeps an entry for port 8080 from
    // matching.
    const std::string key = std::string(host) + ":" + std::to_string(port) + ":";
    for (std::string_view entry : fixedAnswers) {
        if (entry.starts_with('+'))
            entry.remove_prefix(1);
        // An entry that ends right after the port is passed over, so a later match can still
        // answer.
        if (entry.size() <= key.size() || !equalsIgnoringAsciiCase(entry.substr(0, key.size()), key))
            continue;
        std::vector<std::string> addresses;
        for (const auto address : splitDroppingEmpty(entry.substr(key.size()), ','))
            addresses.emplace_back(withoutBrackets(address));
        return addresses;
    }
    return {};
}

} // namespace

std::vector<std::string> lookUpHostAddresses(std::string_view host, int port,
                                             const std::vector<std::string>& fixedAnswers) {
    host = withoutBrackets(host);
    if (auto fixed = fixedAnswerFor(host, port, fixedAnswers); !fixed.empty())
        return fixed;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type, getaddrinfo could list the same address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(std::string(host).c_str(), nullptr, &hints, &found) != 0)
        return {};
    // Frees the list even if adding a string throws.
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owner(found, freeaddrinfo);
    std::vector<std::string> addresses;
    for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
        char text[NI_MAXHOST] = {};
        // NI_NUMERICHOST formats the address without a reverse lookup; an entry that fails is left
        // out.
        if (getnameinfo(entry->ai_addr, entry->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) ==
            0)
            addresses.emplace_back(text);
    }
    return addresses;
}

} // namespace kestrune
