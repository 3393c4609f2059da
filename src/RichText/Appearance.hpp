#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

enum class ColorScheme { light, dark };

// The appearance the user picks for the windows.
class TWAppearance {
  public:
    enum Case { system, light, dark };

    constexpr TWAppearance(Case value = system) : value_(value) {}

    static constexpr std::array<Case, 3> allCases{system, light, dark};
    // Exact, case-sensitive raw values; anything else (a label, another capitalisation) is none.
    static std::optional<TWAppearance> fromRawValue(std::string_view raw);

    Case value() const { return value_; }
    std::string rawValue() const;
    std::string id() const { return rawValue(); }
    std::string label() const;
    // None for system: the windows follow the desktop.
    std::optional<ColorScheme> colorScheme() const;

    bool operator==(const TWAppearance&) const = default;

  private:
    Case value_;
};

} // namespace kestrune
