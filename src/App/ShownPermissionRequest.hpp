#pragma once

#include "App/ChunkedText.hpp"
#include "Model/Records/UserPrompts.hpp"
#include "Support/ShownText.hpp"

#include <optional>

namespace kestrune {

// What the permission sheet shows of a request's call, worked out once, as `ShownText` draws it, its
// long texts cut into chunks: a write's text can be megabytes, so the app works this out on the
// workers and hands the sheet the request with it ready.
struct ShownPermissionRequest {
    // The call's arguments one per line ("name: value"), but for the command a shell tool's call runs,
    // which has a box of its own; anything that is not a JSON object as it came; runs of empty lines
    // folded.
    ChunkedText detail;
    // The lines of the detail before any was folded.
    int detailLineCount = 0;
    // The command a shell tool's call runs (the terminal tool, a monitor); none for other calls.
    std::optional<ChunkedText> command;
    int commandLineCount = 0;
    // Where the write lands when that is not where the call's path says, on one line:
    // "notes.txt → ~/Documents/report.txt (outside the workspace)"; empty otherwise.
    QString writtenPlace;
    // Each distinct character outside printable ASCII in what the sheet shows of the call (its
    // sentence, the tool's name, where it writes, its detail and command): the first few, and how many
    // more there are.
    NamedCharacters characters;

    static ShownPermissionRequest of(const PermissionRequest& request);
};

} // namespace kestrune
