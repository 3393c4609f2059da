/*
 * Chooses which single item the sidebar's footer shows and keeps the credit chip's values ready to
 * read. Each input setter stores its value and ends in update(), which rebuilds the chip and emits
 * the one changed signal that the properties share. item() is worked out on each read from the
 * current inputs, while the credit getters read the chip built by the last update.
 */
#include "UI/Shell/SidebarFooter.hpp"

#include "Accounts/BillingService.hpp"

#include <QDesktopServices>

namespace kestrune {

using namespace SidebarRules;

// The opener is a replaceable function; the default asks the desktop to open the address.
SidebarFooter::SidebarFooter(QObject* parent)
    : QObject(parent), opener_([](const QUrl& url) { return QDesktopServices::openUrl(url); }) {}

// Returns early on an equal value, so a binding that writes the same value again causes no signal
// and no chip rebuild. The new value is stored before update() reads the fields.
template <class T> void SidebarFooter::assign(T& field, T value) {
    if (field == value) {
        return;
    }
    field = std::move(value);
    update();
}

void SidebarFooter::setRefreshingToken(bool value) {
    assign(refreshingToken_, value);
}

void SidebarFooter::setSelectionCount(int value) {
    assign(selectionCount_, value);
}

void SidebarFooter::setZoriProvider(bool value) {
    assign(zoriProvider_, value);
}

void SidebarFooter::setUsageVisible(bool value) {
    assign(usageVisible_, value);
}

void SidebarFooter::setStatusMessage(const QString& value) {
    assign(statusMessage_, value);
}

void SidebarFooter::setCanUndoDelete(bool value) {
    assign(canUndoDelete_, value);
}

void SidebarFooter::setCreditBalance(std::optional<CreditBalance> balance,
                                     std::optional<AutoTopupInfo> autoTopup) {
    // Both values are stored before the single update, so the chip is not built from a new balance
    // and an old top-up rule. The two property setters each pass the other value unchanged.
    balance_ = std::move(balance);
    autoTopup_ = std::move(autoTopup);
    update();
}

void SidebarFooter::setOsMajorVersion(std::optional<int> version) {
    assign(osMajorVersion_, version);
}

void SidebarFooter::update() {
    // Without a balance the chip goes back to its default, so the percentage and tooltip of an
    // earlier account do not stay behind.
    chip_ = balance_ ? creditChip(*balance_, balance_->warning(autoTopup_)) : CreditChip{};
    emit changed();
}

QString SidebarFooter::item() const {
    // The rule takes every input at once and decides which wins. The on-device flag is not an
    // input of its own: it is the opposite of zoriProvider_.
    switch (footerItem({.refreshingToken = refreshingToken_,
                        .selectionCount = selectionCount_,
                        .zoriProvider = zoriProvider_,
                        .usageVisible = usageVisible_,
                        .hasCreditBalance = balance_.has_value(),
                        .onDeviceProvider = !zoriProvider_,
                        .osMajorVersion = osMajorVersion_,
                        .statusMessage = statusMessage_.toStdString(),
                        .canUndoDelete = canUndoDelete_})) {
    case FooterItem::nothing:
        return QStringLiteral("nothing");
    case FooterItem::tokenRefresh:
        return QStringLiteral("tokenRefresh");
    case FooterItem::selectionCount:
        return QStringLiteral("selectionCount");
    case FooterItem::deleteUndo:
        return QStringLiteral("deleteUndo");
    case FooterItem::creditUsage:
        return QStringLiteral("creditUsage");
    case FooterItem::onDeviceModel:
        return QStringLiteral("onDeviceModel");
    case FooterItem::status:
        return QStringLiteral("status");
    }
    return QStringLiteral("nothing");
}

QString SidebarFooter::creditColour() const {
    return QString::fromLatin1(colourName(chip_.colour));
}

void SidebarFooter::openBilling() {
    // Passes the length explicitly, so the conversion does not rely on a terminating null. Strict
    // parsing makes a malformed address invalid, and then nothing is opened.
    const QUrl url(QString::fromUtf8(BillingService::usagePage.data(),
                                     static_cast<qsizetype>(BillingService::usagePage.size())),
                   QUrl::StrictMode);
    if (url.isValid()) {
        opener_(url);
    }
}

} // namespace kestrune
