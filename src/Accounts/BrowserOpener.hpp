#pragma once

#include <string>

namespace kestrune {

// Opens a URL in the user's default browser with xdg-open, without waiting for the browser.
// Failures are ignored: the user can still copy the address from the sign-in sheet.
void openInBrowser(const std::string& url);

} // namespace kestrune
