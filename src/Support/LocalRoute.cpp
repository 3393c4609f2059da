#include "Support/LocalRoute.hpp"

#include "Support/FileDescriptor.hpp"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <cstring>

namespace kestrune {

namespace {

struct RouteQuery {
    nlmsghdr header;
    rtmsg route;
    // One RTA_DST attribute: its header and up to an IPv6 address.
    char attributes[RTA_SPACE(16)];
};

RouteQuery routeQueryFor(const IpAddress& address) {
    const int size = address.isV6 ? 16 : 4;
    RouteQuery query{};
    query.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg) + RTA_SPACE(size));
    query.header.nlmsg_type = RTM_GETROUTE;
    query.header.nlmsg_flags = NLM_F_REQUEST;
    query.header.nlmsg_seq = 1;
    query.route.rtm_family = static_cast<unsigned char>(address.isV6 ? AF_INET6 : AF_INET);
    query.route.rtm_dst_len = static_cast<unsigned char>(size * 8);
    auto* destination = reinterpret_cast<rtattr*>(query.attributes);
    destination->rta_type = RTA_DST;
    destination->rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
    std::memcpy(RTA_DATA(destination), address.bytes.data(), static_cast<std::size_t>(size));
    return query;
}

} // namespace

std::optional<bool> isRoutedLocally(const IpAddress& address) {
    FileDescriptor channel(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (!channel.isOpen())
        return std::nullopt;
    // The kernel answers while the request is sent; the limit only guards against a lost answer.
    const timeval limit{2, 0};
    ::setsockopt(channel.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    RouteQuery query = routeQueryFor(address);
    if (::sendto(channel.get(), &query, query.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof kernel) < 0)
        return std::nullopt;
    alignas(nlmsghdr) char answer[8192];
    ssize_t received;
    do {
        received = ::recv(channel.get(), answer, sizeof answer, 0);
    } while (received < 0 && errno == EINTR);
    if (received <= 0)
        return std::nullopt;
    auto length = static_cast<unsigned int>(received);
    for (auto* message = reinterpret_cast<nlmsghdr*>(answer); NLMSG_OK(message, length);
         message = NLMSG_NEXT(message, length)) {
        if (message->nlmsg_type == NLMSG_ERROR) {
            const auto* failure = static_cast<const nlmsgerr*>(NLMSG_DATA(message));
            const int error = -failure->error;
            // Nothing routes there, or the kernel has no such family: no connection can be made, least
            // of all to this machine. Any other refusal (a blackhole, a prohibited route) leaves the
            // question open.
            if (error == ENETUNREACH || error == EHOSTUNREACH || error == EOPNOTSUPP || error == EAFNOSUPPORT)
                return false;
            return std::nullopt;
        }
        if (message->nlmsg_type == RTM_NEWROUTE) {
            const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(message));
            // The subnet-router anycast address of a prefix this machine forwards is delivered here too.
            return route->rtm_type == RTN_LOCAL || route->rtm_type == RTN_ANYCAST;
        }
    }
    return std::nullopt;
}

} // namespace kestrune
