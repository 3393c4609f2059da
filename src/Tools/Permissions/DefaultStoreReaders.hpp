#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// Whether a simple command, as its words after quote removal, reads a secret store without naming a
// path: it prints the environment (env with no program to run, printenv, set, export or declare with
// no operand, ps with BSD's "e"), or asks a password manager, a keyring, a credential helper or a cloud
// client for a token or key (secret-tool, pass, gpg, gh auth, git credential, aws configure, gcloud
// auth…). The program is the command's first word that is no assignment, past wrappers that start
// another program (sudo, nice, timeout, xargs…) with their options.
bool commandReadsAStoreByDefault(const std::vector<std::string>& words);

// Whether text a program takes as code (python -c, perl -e, a D-Bus call…) names the environment or a
// keyring service: it can read a secret without naming a path.
bool codeNamesSecretSources(std::string_view text);

} // namespace kestrune
