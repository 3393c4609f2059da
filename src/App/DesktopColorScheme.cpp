/*
 * Keeps one light or dark value for the desktop, starting from the platform palette so that it is
 * usable at once. With a session bus, the constructor subscribes to the portal's changes and then
 * asks for the present value. The reply and the later signals take the same path: unwrap,
 * translate, and announce only a real change.
 */
#include "App/DesktopColorScheme.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>

namespace kestrune {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

// Read answers a variant inside a variant; peel every layer.
QVariant unwrapped(QVariant value) {
    // A value wrapped twice takes two passes, and a bare one is returned as it came.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
        value = qvariant_cast<QDBusVariant>(value).variant();
    }
    return value;
}

} // namespace

DesktopColorScheme::DesktopColorScheme(QObject* parent, std::chrono::milliseconds portalDeadline)
    : QObject(parent), paletteScheme_(fromPalette()), current_(paletteScheme_) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return;
    }
    // Subscribing comes before the read, so a change made while the read is under way is still
    // heard. The slot is matched by its text, so its name and parameter types must agree with the
    // declaration.
    bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                SLOT(portalSettingChanged(QString, QString, QDBusVariant)));
    readPortal(portalDeadline);
}

std::optional<Enums::ColorScheme> DesktopColorScheme::fromPortalValue(uint value) {
    switch (value) {
    case 1:
        return Enums::ColorScheme::Dark;
    case 2:
        return Enums::ColorScheme::Light;
    default:
        return std::nullopt;
    }
}

Enums::ColorScheme DesktopColorScheme::fromPalette() {
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    // Lightness runs from 0 to 255: 127 gives Dark, 128 gives Light.
    return window.lightness() < 128 ? Enums::ColorScheme::Dark : Enums::ColorScheme::Light;
}

void DesktopColorScheme::readPortal(std::chrono::milliseconds deadline) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    call << appearanceGroup << colorSchemeKey;
    auto* watcher = new QDBusPendingCallWatcher(
        QDBusConnection::sessionBus().asyncCall(call, int(deadline.count())), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusPendingReply<QVariant> reply = *finished;
        // An error, which includes a missed deadline, leaves the current scheme as it is.
        if (!reply.isError()) {
            applyPortalValue(reply.value());
        }
    });
}

void DesktopColorScheme::portalSettingChanged(const QString& group, const QString& key,
                                              const QDBusVariant& value) {
    // The signal reports changes of other settings too.
    if (group == appearanceGroup && key == colorSchemeKey) {
        applyPortalValue(value.variant());
    }
}

void DesktopColorScheme::applyPortalValue(const QVariant& value) {
    bool isNumber = false;
    const uint number = unwrapped(value).toUInt(&isNumber);
    // Without a usable preference the scheme returns to the palette's, not to the last one the
    // portal gave: with a light palette, 1 followed by 0 gives Dark, then Light.
    setCurrent(isNumber ? fromPortalValue(number).value_or(paletteScheme_) : paletteScheme_);
}

void DesktopColorScheme::setCurrent(Enums::ColorScheme scheme) {
    if (scheme != current_) {
        // Stored before the signal, so a handler that asks for the current scheme gets the new
        // one.
        current_ = scheme;
        emit changed(scheme);
    }
}

} // namespace kestrune
