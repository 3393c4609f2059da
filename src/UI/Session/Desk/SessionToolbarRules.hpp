#pragma once

#include "Model/Catalog/ModelChoice.hpp"
#include "Model/Catalog/ModelServerListing.hpp"
#include "Model/Records/DashboardRow.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the session toolbar and the title bar show: the menus' rows and the items' faces, help and
// accessible texts, and the window's title. Raw values are the engine's ("xhigh", "alwaysApprove").
namespace kestrune::SessionToolbarRules {

struct EffortRow {
    std::string_view raw;
    std::string_view name;
    std::string_view help;
    // The word in the model item's face.
    std::string_view word;
};
// Highest effort first, the effort section's order.
extern const std::array<EffortRow, 4> efforts;
// The row of `raw`; high for a value it does not know.
const EffortRow& effort(std::string_view raw);

struct ModeRow {
    std::string_view raw;
    std::string_view name;
    std::string_view help;
};
extern const std::array<ModeRow, 4> modes;
// The row of `raw`; normal for a value it does not know.
const ModeRow& mode(std::string_view raw);

// Chat text sizes in menu order (small, medium, large, extra large).
extern const std::array<std::string_view, 4> textSizeNames;
inline constexpr std::string_view textSizeAccessiblePrefix = "Text size, ";

// The session's model: the chrome's, else the snapshot's, else the list's default, else its first,
// else the built-in default.
std::string currentModelId(std::string_view chromeModelId, std::string_view snapshotModelId,
                           const std::vector<ModelChoice>& available);
// One's own server ranks nothing for the user: the chrome's, else the snapshot's, else the model a new
// session would use (`configured`, empty while there is none).
std::string ownServerModelId(std::string_view chromeModelId, std::string_view snapshotModelId,
                             std::string_view configured);
// The model menu's row for a current model the list lacks.
ModelChoice unlistedChoice(const std::string& id);

// While one's own server is the base, the model menu is that server's: the ids it listed, in its
// order, each titled by itself and none ranked the default. Until it has listed a model (not asked
// yet, asking, no list, an empty one) `note` says so in their place, naming it by `place`
// ("host:port").
struct ServerMenu {
    std::vector<ModelChoice> choices;
    std::string note;
};
ServerMenu serverMenu(const ModelServerListing& listing, std::string_view place);

struct ItemTexts {
    std::string title;
    std::string help;
    std::string accessibleName;
};
// `current` is the choice of the current model (listed, else `unlistedChoice`); one with no id says that
// no model is chosen.
ItemTexts modelItem(bool demoMode, const ModelChoice& current, std::string_view effortRaw);
ItemTexts modeItem(std::string_view modeRaw);
// `size` 0 to 3 as `textSizeNames`.
ItemTexts textSizeItem(int size);

std::string_view providerName(bool onDeviceProvider);
// The model section's header while one's own server is the base.
std::string serverHeader(std::string_view place);

// The model menu's last group.
enum class LastGroup {
    // "Switch to Zori (vEZ)…": the on-device provider on a system that has one.
    switchToZori,
    // "Refresh models", then "Use Apple Intelligence".
    refreshOrOnDevice,
    // "Refresh models" alone: a system without the on-device model.
    refreshOnly,
};
LastGroup lastGroup(bool onDeviceProvider, bool systemHasOnDeviceModel);

// How many of the toolbar's secondary controls give way in a narrow column: they go in the order of
// `secondaryWidths` (the text size, then the mode: each has its keys and menu bar items too) until
// the rest fits beside the primary ones, which never go (the title at its least, the activity's
// spinner, the model, stop, Quick Ask and the inspector toggle: `primaryWidth`).
int foldedSecondaryControls(double available, double primaryWidth,
                            const std::vector<double>& secondaryWidths);

// The window's title: the chrome's title, else the selected row's (even empty), else "Session".
std::string windowTitle(std::string_view chromeTitle, const std::vector<DashboardRow>& rows,
                        std::string_view selectedId);
// The title button's second line: the chrome's folder, else the selected row's, in "~" form;
// empty when neither has one.
std::string windowSubtitle(std::string_view chromeFolder, const std::vector<DashboardRow>& rows,
                           std::string_view selectedId, std::string_view home);

} // namespace kestrune::SessionToolbarRules
