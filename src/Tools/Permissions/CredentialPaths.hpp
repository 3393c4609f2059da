#pragma once

#include "Model/Configuration/ZoriPaths.hpp"
#include "Tools/Permissions/PathReadRule.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// Where this user's secrets are kept: the agent home's credential files, the well-known credential stores
// of the user's home (keys, tokens, keyrings, browser profiles, shell histories), also where the XDG
// variables move them, and every process's environment and memory; everything this program keeps of
// sessions (every session's folder, the logs, the cards' whole texts and the whole application-support
// folder: the scrollback cache, its journals, the trash), since a secret one session was allowed to read
// once stays there; files shaped like secrets wherever they are (isSecretShaped outside the workspace; in
// it a stricter test that leaves its source and documentation alone); and every tree of the user's home
// outside the workspace, which may hold such files anywhere. A read of any of them is asked about every
// time, whatever was granted. Names are compared without regard to ASCII case, since a folder may be
// case-insensitive.
class CredentialPaths : public PathReadRule {
  public:
    // Each folder as given and with its links followed, since a store is reached by either. Without a
    // workspace every path counts as outside it. `records` names the agent home and the
    // application-support folder. The working files in the folder of the reading session `sessionId`
    // (its plan.md, attachments, images and videos, named exactly), and the demo workspace, are no records.
    CredentialPaths(const std::filesystem::path& userHome, const ZoriPaths& records,
                    const std::optional<std::filesystem::path>& workspace = std::nullopt,
                    std::string_view sessionId = {});

  protected:
    bool spellingReaches(const std::filesystem::path& spelling, ReadExtent extent) const override;
    // The stores' and records' rows met part by part.
    bool patternPartsReach(const std::vector<std::string>& parts, ReadExtent extent) const override;

  private:
    // Each store as its path's parts after the root; "*" stands for any one part.
    std::vector<std::vector<std::string>> stores_;
    // The program's records of sessions, in the same form, and the reader's own files among them.
    std::vector<std::vector<std::string>> records_;
    std::vector<std::vector<std::string>> ownFiles_;
    // The user's home and the workspace, each as given and with its links followed.
    std::vector<std::vector<std::string>> homes_;
    std::vector<std::vector<std::string>> workspaces_;
    bool workspaceKnown_ = false;
};

// Whether a file or folder's name looks like a secret's: a shell or program history, an environment
// file (".env", ".env.*", "*.env", ".envrc"), a private key ("id_*" but public ones, "*.pem", "*.key",
// "*.p12"…), a password database or export, a VPN profile ("*.ovpn", "wg0.conf"), infrastructure state
// ("*.tfstate"), mail ("Maildir", "*.mbox"), or a name made of words for credentials, tokens, secrets,
// passwords, keys, keyrings, wallets or their recovery phrase. Compared without regard to ASCII case.
bool isSecretShaped(std::string_view name);

// Where the XDG variable for a folder of the home moves an entry named by its usual place there
// (".config/gh" with XDG_CONFIG_HOME=/x/cfg is /x/cfg/gh); none when the variable is not set.
std::optional<std::filesystem::path> relocatedByXdg(std::string_view homeRelative);

} // namespace kestrune
