/*
 * Fills a buffer from getrandom and throws on failure rather than return it partly filled.
 */
#include "Support/Random.hpp"

#include <sys/random.h>

#include <cerrno>
#include <system_error>

namespace kestrune {

std::vector<unsigned char> secureRandomBytes(std::size_t count) {
    std::vector<unsigned char> bytes(count);
    std::size_t filled = 0;
    while (filled < count) {
        ssize_t got = getrandom(bytes.data() + filled, count - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        // A call may give fewer bytes than asked: after 256 of 300, the next asks for 44 at offset
        // 256.
        filled += static_cast<std::size_t>(got);
    }
    return bytes;
}

} // namespace kestrune
