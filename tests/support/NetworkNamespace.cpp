/*
 * Runs a function in a forked child that has entered new user and network namespaces, and carries
 * the text it returns back to the parent over a pipe. The child maps its ids, sets up `lo` by
 * ioctl, adds the routes by netlink and only then runs the function. Loopback, routes and function
 * report alike, with an empty string for success, so the first failure text skips the rest and
 * becomes the result.
 */
#include "support/NetworkNamespace.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace kestrune::testkit {

namespace {

// Leads the child's text when unshare failed, so the parent can tell that case from a failure
// message; `work` must not return a text that starts with this byte.
constexpr char unavailable = '\x01';

// Maps this user to root inside, as `unshare -r` does, so the child may also create files.
void mapToRoot(uid_t uid, gid_t gid) {
    // The kernel lets an unprivileged process write gid_map only once setgroups is denied, so this
    // comes first. Each stream is a temporary that flushes and closes at the end of its statement,
    // which keeps the writes in order.
    std::ofstream("/proc/self/setgroups") << "deny";
    // Inside id, outside id, number of ids: uid 1000 gives "0 1000 1".
    std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
    std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
}

std::string configureLoopback(const std::vector<std::string>& addresses) {
    const int control = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (control < 0)
        return std::string("socket: ") + std::strerror(errno);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    if (ioctl(control, SIOCGIFFLAGS, &request) != 0)
        return std::string("SIOCGIFFLAGS: ") + std::strerror(errno);
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    if (ioctl(control, SIOCSIFFLAGS, &request) != 0)
        return std::string("bringing lo up: ") + std::strerror(errno);
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        const auto slash = addresses[i].find('/');
        const std::string address = addresses[i].substr(0, slash);
        const int bits = slash == std::string::npos ? 32 : std::stoi(addresses[i].substr(slash + 1));
        ifreq alias{};
        const std::string label = "lo:" + std::to_string(i + 1);
        std::strncpy(alias.ifr_name, label.c_str(), IFNAMSIZ - 1);
        auto* value = reinterpret_cast<sockaddr_in*>(&alias.ifr_addr);
        value->sin_family = AF_INET;
        if (inet_pton(AF_INET, address.c_str(), &value->sin_addr) != 1)
            return "not an IPv4 address: " + addresses[i];
        if (ioctl(control, SIOCSIFADDR, &alias) != 0)
            return "adding " + addresses[i] + ": " + std::strerror(errno);
        value->sin_addr.s_addr = bits == 0 ? 0 : htonl(~0u << (32 - bits));
        if (ioctl(control, SIOCSIFNETMASK, &alias) != 0)
            return "setting the mask of " + addresses[i] + ": " + std::strerror(errno);
    }
    close(control);
    return {};
}

// One route of type local through `lo` in the local table, by netlink.
std::string addLocalRoute(const std::string& prefix) {
    const auto slash = prefix.find('/');
    const std::string address = prefix.substr(0, slash);
    const bool ipv6 = address.find(':') != std::string::npos;
    const int size = ipv6 ? 16 : 4;
    const int bits = slash == std::string::npos ? size * 8 : std::stoi(prefix.substr(slash + 1));
    struct {
        nlmsghdr header;
        rtmsg route;
        char attributes[RTA_SPACE(16) + RTA_SPACE(4)];
    } request{};
    // Counts only the bytes in use: 16 + 12 + 8 + 8 = 44 for IPv4, 56 for IPv6.
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg) + RTA_SPACE(size) + RTA_SPACE(4));
    request.header.nlmsg_type = RTM_NEWROUTE;
    // NLM_F_EXCL makes an existing route an error; NLM_F_ACK asks for an answer on success too,
    // without which the recv below would wait.
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_CREATE | NLM_F_EXCL | NLM_F_ACK;
    request.route.rtm_family = static_cast<unsigned char>(ipv6 ? AF_INET6 : AF_INET);
    request.route.rtm_dst_len = static_cast<unsigned char>(bits);
    request.route.rtm_table = RT_TABLE_LOCAL;
    request.route.rtm_protocol = RTPROT_STATIC;
    request.route.rtm_scope = RT_SCOPE_HOST;
    request.route.rtm_type = RTN_LOCAL;
    auto* destination = reinterpret_cast<rtattr*>(request.attributes);
    destination->rta_type = RTA_DST;
    destination->rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
    if (inet_pton(ipv6 ? AF_INET6 : AF_INET, address.c_str(), RTA_DATA(destination)) != 1)
        return "not an address: " + prefix;
    // Starts after the padded destination, 8 bytes on for IPv4 and 20 for IPv6.
    auto* device = reinterpret_cast<rtattr*>(request.attributes + RTA_SPACE(size));
    device->rta_type = RTA_OIF;
    device->rta_len = static_cast<unsigned short>(RTA_LENGTH(4));
    const int loopback = static_cast<int>(if_nametoindex("lo"));
    std::memcpy(RTA_DATA(device), &loopback, 4);

    const int channel = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (channel < 0)
        return std::string("netlink: ") + std::strerror(errno);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    std::string outcome;
    alignas(nlmsghdr) char answer[4096];
    if (sendto(channel, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) < 0) {
        outcome = "adding the route " + prefix + ": " + std::strerror(errno);
    } else if (recv(channel, answer, sizeof answer, 0) <= 0) {
        outcome = "no answer adding the route " + prefix;
    } else {
        const auto* message = reinterpret_cast<const nlmsghdr*>(answer);
        const auto* acknowledged = static_cast<const nlmsgerr*>(NLMSG_DATA(message));
        // An acknowledgement is also of type NLMSG_ERROR, with error 0; a refusal carries a
        // negative errno, hence the minus sign.
        if (message->nlmsg_type != NLMSG_ERROR || acknowledged->error != 0)
            outcome = "adding the route " + prefix + ": " + std::strerror(-acknowledged->error);
    }
    close(channel);
    return outcome;
}

void writeAll(int fd, const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        const auto written = write(fd, text.data() + done, text.size() - done);
        if (written <= 0)
            return;
        done += static_cast<std::size_t>(written);
    }
}

} // namespace

std::optional<std::string> runInOwnNetwork(const std::vector<std::string>& loopbackAddresses,
                                           const std::function<std::string()>& work) {
    return runInOwnNetwork(loopbackAddresses, {}, work);
}

std::optional<std::string> runInOwnNetwork(const std::vector<std::string>& loopbackAddresses,
                                           const std::vector<std::string>& localRoutes,
                                           const std::function<std::string()>& work) {
    int channel[2];
    // Close-on-exec keeps the write end out of programs that `work` may start; one that outlived
    // the child would hold back the parent's end of file.
    if (pipe2(channel, O_CLOEXEC) != 0)
        return std::string("pipe: ") + std::strerror(errno);
    // Taken before unshare, after which getuid and getgid return the overflow ids until the maps
    // are written.
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
            writeAll(channel[1], unavailable + std::string(std::strerror(errno)));
            _exit(0);
        }
        mapToRoot(uid, gid);
        std::string outcome = configureLoopback(loopbackAddresses);
        for (const auto& route : localRoutes)
            if (outcome.empty())
                outcome = addLocalRoute(route);
        if (outcome.empty())
            outcome = work();
        writeAll(channel[1], outcome);
        // Skips the exit handlers and stdio buffers copied from the parent, which would otherwise
        // run or flush twice.
        _exit(0);
    }
    // While the parent holds a write end itself, read never returns 0.
    close(channel[1]);
    std::string outcome;
    char buffer[4096];
    // Read to the end before waitpid: a text larger than the pipe's buffer would block the child
    // in write while the parent waited for it.
    for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        outcome.append(buffer, static_cast<std::size_t>(got));
    }
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!outcome.empty() && outcome.front() == unavailable)
        return std::nullopt;
    // A crash in `work` leaves the pipe empty, which alone would read as success, so the signal is
    // added to the text.
    if (WIFSIGNALED(status))
        outcome += "\nthe child ended on signal " + std::to_string(WTERMSIG(status));
    return outcome;
}

} // namespace kestrune::testkit
