#pragma once

#include "App/Enums.hpp"

#include <QObject>

#include <chrono>

class QDBusPendingCallWatcher;
class QDBusVariant;

namespace kestrune {

// The desktop's light or dark preference: the settings portal's "color-scheme" (followed live),
// else the lightness of the platform palette's window colour. Never waits on the bus: the first
// answer arrives later and is announced like any change. The read gives up at `portalDeadline`, as
// the other calls to desktop services do: a portal that answers later is not waited for (its
// changes still are).
class DesktopColorScheme : public QObject {
    Q_OBJECT

  public:
    explicit DesktopColorScheme(QObject* parent = nullptr,
                                std::chrono::milliseconds portalDeadline = std::chrono::seconds(2));

    Enums::ColorScheme current() const { return current_; }

    // The portal's value: 1 prefers dark, 2 prefers light, anything else states no preference.
    static std::optional<Enums::ColorScheme> fromPortalValue(uint value);
    // The platform palette's window lightness, read before the app sets a palette of its own.
    static Enums::ColorScheme fromPalette();

  signals:
    void changed(kestrune::Enums::ColorScheme scheme);

  private slots:
    void portalSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

  private:
    void readPortal(std::chrono::milliseconds deadline);
    void applyPortalValue(const QVariant& value);
    void setCurrent(Enums::ColorScheme scheme);

    const Enums::ColorScheme paletteScheme_;
    Enums::ColorScheme current_;
};

} // namespace kestrune
