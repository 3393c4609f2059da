#include "support/FileAccessChecks.hpp"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace kestrune::testkit {

namespace {

using Capabilities = std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3>;

// The raw calls act on the calling thread only, which is what a scope on one thread wants.
Capabilities currentCapabilities() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    Capabilities data{};
    if (::syscall(SYS_capget, &header, data.data()) != 0)
        throw std::system_error(errno, std::generic_category(), "capget");
    return data;
}

void setCapabilities(Capabilities data) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    if (::syscall(SYS_capset, &header, data.data()) != 0)
        throw std::system_error(errno, std::generic_category(), "capset");
}

constexpr std::uint32_t bit(int capability) {
    return std::uint32_t{1} << capability;
}

} // namespace

FileAccessChecks::FileAccessChecks() {
    Capabilities data = currentCapabilities();
    savedEffective_ = {data[0].effective, data[1].effective};
    // Lowering the effective set needs no privilege; both capabilities sit in the first word.
    data[0].effective &= ~(bit(CAP_DAC_OVERRIDE) | bit(CAP_DAC_READ_SEARCH));
    setCapabilities(data);
}

FileAccessChecks::~FileAccessChecks() {
    try {
        Capabilities data = currentCapabilities();
        data[0].effective = savedEffective_[0];
        data[1].effective = savedEffective_[1];
        setCapabilities(data);
    } catch (const std::system_error&) {
        // Raising within the permitted set cannot fail; a test goes on with fewer rights if it does.
    }
}

} // namespace kestrune::testkit
