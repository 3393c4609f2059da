#pragma once

namespace kestrune {

// Questions about the operating system that decide which providers exist.
struct SystemOS {
    // The on-device model framework needs the other platform's release 27 or later; no Linux system is
    // one, so this is false here.
    static bool isMacOS27OrLater();
};

} // namespace kestrune
