/*
 * Works out the toolbar's and title bar's texts and choices from plain values, keeping no state
 * beyond constant tables. The engine's raw strings are looked up in those tables, and an unknown
 * one falls back to a fixed row, so a caller gets a usable row whatever it passes. `modelItem`,
 * `modeItem` and `textSizeItem` build their faces from the same tables the menus list, which keeps
 * a face and its checked row in step. The title and subtitle share one lookup of the selected
 * session.
 */
#include "SessionToolbarRules.hpp"

#include "Model/Catalog/ModelCatalog.hpp"
#include "UI/Shared/Formatting/ShortForms.hpp"

#include <algorithm>

namespace kestrune::SessionToolbarRules {

// `effort` falls back to the row at index 1, so moving rows changes what an unknown value means.
const std::array<EffortRow, 4> efforts{{
    {"xhigh", "Extra High Effort", "Highest effort and reasoning level", "xhigh"},
    {"high", "High Effort", "Higher implementation quality with extensive reasoning", "high"},
    {"medium", "Medium Effort", "Balanced effort with standard implementation and testing", "medium"},
    {"low", "Low Effort", "Quick, fast implementations", "low"},
}};

const EffortRow& effort(std::string_view raw) {
    // The match is exact and case-sensitive: "low" finds its row, while "LOW" and "" give high.
    // The reference is to the constant table, so it stays valid after the call.
    const auto found = std::ranges::find(efforts, raw, &EffortRow::raw);
    return found != efforts.end() ? *found : efforts[1];
}

// The first row is the fallback of `mode`, so it should remain the one that asks before tools.
const std::array<ModeRow, 4> modes{{
    {"normal", "Normal", "Ask before tools. Full coding allowed."},
    {"plan", "Plan", "Explore & write plan.md — no code edits until you exit plan mode."},
    {"auto", "Auto", "Auto-approve low-risk tools; still prompt for sensitive ones."},
    {"alwaysApprove", "Always-Approve", "Approve all tools without prompting (YOLO)."},
}};

const ModeRow& mode(std::string_view raw) {
    const auto found = std::ranges::find(modes, raw, &ModeRow::raw);
    return found != modes.end() ? *found : modes[0];
}

// A size is its position here. `textSizeItem` clamps to 3, so a fifth name needs that bound
// changed as well.
const std::array<std::string_view, 4> textSizeNames{"Small", "Medium", "Large", "Extra Large"};

// With no chrome or snapshot id and a list of a and b, b flagged as default, this gives b; with
// neither flagged it gives a. The chrome's id is returned even if the list lacks it, which the
// caller then shows as unlisted.
std::string currentModelId(std::string_view chromeModelId, std::string_view snapshotModelId,
                           const std::vector<ModelChoice>& available) {
    if (!chromeModelId.empty()) {
        return std::string(chromeModelId);
    }
    if (!snapshotModelId.empty()) {
        return std::string(snapshotModelId);
    }
    // The first flagged entry wins if several are.
    if (const auto found = std::ranges::find(available, true, &ModelChoice::isDefault);
        found != available.end()) {
        return found->id;
    }
    return available.empty() ? std::string(ModelCatalog::builtInDefaultModelId) : available.front().id;
}

std::string ownServerModelId(std::string_view chromeModelId, std::string_view snapshotModelId,
                             std::string_view configured) {
    for (const std::string_view id : {chromeModelId, snapshotModelId}) {
        if (!id.empty()) {
            return std::string(id);
        }
    }
    // May be empty, unlike the built-in fallback in `currentModelId`; the item then says that no
    // model is chosen.
    return std::string(configured);
}

ModelChoice unlistedChoice(const std::string& id) {
    // The subtitle reaches the user through `modelItem`, which puts it after the title in the help
    // text.
    return {.id = id, .title = id, .subtitle = "Not in available models — switch to a listed model"};
}

// Fills either the choices or the note. `SessionToolbarModel::currentChoice` relies on this: a
// note tells it that there is no list to judge the current id against.
ServerMenu serverMenu(const ModelServerListing& listing, std::string_view place) {
    using State = ModelServerListing::State;
    if (listing.state != State::listed || listing.ids.empty()) {
        std::string status = listingStatus(listing, place);
        // Within this branch a listed state means that the server answered with no models, so the
        // advice is to load one.
        if (listing.state == State::listed) {
            status += " — load or pull a model there, or type its id in Settings → Models";
        } else if (listing.state == State::failed && listing.asksForCredentials) {
            // An id typed would be refused as the list was.
            status += " — enter its API key in Settings → Account";
        } else if (listing.state == State::failed) {
            // Comes after the credentials case, which is also a failed state and would otherwise
            // get this advice. States that are neither listed nor failed keep the plain status.
            status += " — type the model's id in Settings → Models";
        }
        return {{}, std::move(status)};
    }
    ServerMenu menu;
    for (const std::string& id : listing.ids) {
        menu.choices.push_back({.id = id, .title = id});
    }
    return menu;
}

// Demo mode is tested first and ignores the current model. Otherwise a title "M" with subtitle "S"
// and effort "low" gives the face "M (low)", the help "M: S · Low Effort" and the accessible name
// "Model M, Low Effort".
ItemTexts modelItem(bool demoMode, const ModelChoice& current, std::string_view effortRaw) {
    if (demoMode) {
        return {"Demo Guide", "Demo mode — scripted replies only", "Demo model"};
    }
    if (current.id.empty()) {
        return {"No model",
                "No model chosen — pick one the server lists, or type its id in Settings → Models",
                "Model: none chosen"};
    }
    const EffortRow& row = effort(effortRaw);
    ItemTexts texts;
    texts.title = current.title + " (" + std::string(row.word) + ")";
    texts.help = current.title;
    if (!current.subtitle.empty()) {
        texts.help += ": " + current.subtitle;
    }
    texts.help += " · " + std::string(row.name);
    texts.accessibleName = "Model " + current.title + ", " + std::string(row.name);
    return texts;
}

ItemTexts modeItem(std::string_view modeRaw) {
    const ModeRow& row = mode(modeRaw);
    return {std::string(row.name), "Session mode — " + std::string(row.help) + "  ·  Shift+Tab to cycle",
            "Session mode " + std::string(row.name)};
}

ItemTexts textSizeItem(int size) {
    // Out-of-range sizes go to the nearest end: -1 gives Small and 7 gives Extra Large.
    const std::string name(textSizeNames.at(static_cast<std::size_t>(std::clamp(size, 0, 3))));
    return {name, "Chat text size — " + name, std::string(textSizeAccessiblePrefix) + name};
}

std::string_view providerName(bool onDeviceProvider) {
    return onDeviceProvider ? "Apple Intelligence" : "Zori Build (vEZ)";
}

std::string serverHeader(std::string_view place) {
    return "Model server at " + std::string(place);
}

LastGroup lastGroup(bool onDeviceProvider, bool systemHasOnDeviceModel) {
    // Tested first, so without the on-device model the provider makes no difference.
    if (!systemHasOnDeviceModel) {
        return LastGroup::refreshOnly;
    }
    return onDeviceProvider ? LastGroup::switchToZori : LastGroup::refreshOrOnDevice;
}

namespace {

// The pointer leads into `rows` and is good only while that vector is alive and unchanged. An
// empty id means no selection and must not match a row whose id is empty.
const DashboardRow* selectedRow(const std::vector<DashboardRow>& rows, std::string_view selectedId) {
    if (selectedId.empty()) {
        return nullptr;
    }
    const auto found = std::ranges::find(rows, selectedId, &DashboardRow::id);
    return found != rows.end() ? &*found : nullptr;
}

} // namespace

std::string windowTitle(std::string_view chromeTitle, const std::vector<DashboardRow>& rows,
                        std::string_view selectedId) {
    if (!chromeTitle.empty()) {
        return std::string(chromeTitle);
    }
    const DashboardRow* row = selectedRow(rows, selectedId);
    return row != nullptr ? row->title : "Session";
}

std::string windowSubtitle(std::string_view chromeFolder, const std::vector<DashboardRow>& rows,
                           std::string_view selectedId, std::string_view home) {
    if (!chromeFolder.empty()) {
        return abbreviatedPath(chromeFolder, home);
    }
    // The row's folder gets the same "~" treatment as the chrome's, so the line looks alike from
    // either source.
    const DashboardRow* row = selectedRow(rows, selectedId);
    return row != nullptr ? abbreviatedPath(row->cwd, home) : std::string();
}

// With 300 available, 200 primary and secondaries of 60 and 80, 340 are needed; dropping the 60
// leaves 280, which fits, so the result is 1. With 320 primary both go and the result is 2, though
// the rest is still too wide.
int foldedSecondaryControls(double available, double primaryWidth,
                            const std::vector<double>& secondaryWidths) {
    double needed = primaryWidth;
    for (double width : secondaryWidths) {
        needed += width;
    }
    int folded = 0;
    for (double width : secondaryWidths) {
        // Tested before each removal, so nothing folds when all fits; an exact fit counts as
        // fitting.
        if (needed <= available) {
            break;
        }
        needed -= width;
        ++folded;
    }
    return folded;
}

} // namespace kestrune::SessionToolbarRules
