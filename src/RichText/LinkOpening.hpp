#pragma once

#include "RichText/URL.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace kestrune {

// What the desktop does with a link target; the app provides one over xdg-open and the file manager.
class LinkOpener {
  public:
    virtual ~LinkOpener();
    // Opens a web address, or a file or folder with its default application; false when refused.
    virtual bool open(const URL& url) = 0;
    // Shows a file in the file manager, selected.
    virtual void reveal(const std::filesystem::path& path) = 0;
    // Asks the user before opening an address of another scheme (mailto:, an application's own); the
    // answer comes later, so only the request is made here.
    virtual void openAfterConfirmation(const URL& url) = 0;
};

// What is at a path, as far as opening it is concerned.
struct FileFacts {
    bool exists = false;
    bool isDirectory = false;
    // A program or a launcher (executable bits, desktop entries, installers, scripts meant to run), judged
    // on the file a link resolves to, by its bits, its name (trailing dots and spaces aside) and its
    // first bytes: opening it could run it.
    bool runsWhenOpened = false;
};

FileFacts fileFacts(const std::filesystem::path& path);

enum class LinkAction {
    open,
    reveal,
    confirmThenOpen,
    // Never opened: javascript: and data: addresses.
    refuse,
};

// The decision for a resolved URL: web addresses open; an existing file or folder opens unless it
// would run, then it is revealed like a missing file; javascript: and data: are refused; any other
// scheme opens only after the user confirms.
LinkAction linkAction(const URL& url, const FileFacts& facts);

// Carries out the decision; true when something was opened, shown or asked.
bool openOrReveal(const URL& url, LinkOpener& opener);

enum class LinkOpenResult { handled, systemAction };

// The one handler of clicked links: handled when opened, revealed, asked or refused; otherwise the
// desktop's own action gets the link.
LinkOpenResult linkOpenResult(const URL& url, LinkOpener& opener);

// Opens a code text that is a path or address: "file://" addresses (percent-decoded when the URL parser
// rejects them), web addresses, "/" and "~" paths, then anything with a scheme. False for plain words.
bool openLinkTarget(std::string_view text, LinkOpener& opener);

} // namespace kestrune
