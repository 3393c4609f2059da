/*
 * Turns a code span's text into what a chip draws. Setting the text classifies it once into a
 * stored kind, and the getters work out label, badge, colours and fonts from that kind at the time
 * they are read. A colour passes through the theme twice: its dark flag picks the scheme for fill
 * and text, then it resolves the engine's colour to a QColor. A setter given a new value emits the
 * one shared signal, so that QML reads its bindings again.
 */
#include "UI/Shared/MarkdownRichText/CodeChipStyle.hpp"

#include "UI/Shared/DesignSystem/Theme.hpp"

namespace kestrune {

CodeChipStyle::CodeChipStyle(QObject* parent) : QObject(parent) {}

void CodeChipStyle::setCode(const QString& code) {
    if (code != code_) {
        code_ = code;
        // Must be renewed before the signal goes out, since bindings woken by it read kind_ at
        // once.
        kind_ = codeChipKind(code.toStdString());
        emit changed();
    }
}

void CodeChipStyle::setCompact(bool compact) {
    if (compact != compact_) {
        compact_ = compact;
        emit changed();
    }
}

void CodeChipStyle::setTextSize(Enums::DetailTextSize textSize) {
    if (textSize != textSize_) {
        textSize_ = textSize;
        emit changed();
    }
}

void CodeChipStyle::setTheme(Theme* theme) {
    if (!Theme::follow(theme_, theme, this, &CodeChipStyle::changed)) {
        return;
    }
    emit changed();
}

QString CodeChipStyle::kind() const {
    switch (kind_.kind) {
    case CodeChipKind::Kind::statusLine:
        return QStringLiteral("statusLine");
    case CodeChipKind::Kind::file:
        return QStringLiteral("file");
    case CodeChipKind::Kind::plain:
        break;
    }
    return QStringLiteral("plain");
}

QString CodeChipStyle::label() const {
    return QString::fromStdString(TWCodeChip::label(code_.toStdString(), kind_));
}

QString CodeChipStyle::badge() const {
    return QString::fromStdString(TWCodeChip::badgeLabel(kind_));
}

ColorScheme CodeChipStyle::scheme() const {
    // No theme counts as light; resolve() then gives an invalid colour whatever the scheme.
    return theme_ && theme_->dark() ? ColorScheme::dark : ColorScheme::light;
}

QColor CodeChipStyle::resolve(const Colour& colour) const {
    return theme_ ? theme_->resolve(colour) : QColor();
}

QColor CodeChipStyle::fill() const {
    return resolve(TWCodeChip::fill(kind_, scheme()));
}

QColor CodeChipStyle::textColour() const {
    return resolve(TWCodeChip::textColour(kind_, scheme()));
}

QColor CodeChipStyle::badgeText() const {
    // Badge colours are asked for by extension alone, without the scheme that fill() and
    // textColour() pass.
    return resolve(TWCodeChip::badgeText(kind_.extension));
}

QColor CodeChipStyle::badgeFill() const {
    return resolve(TWCodeChip::badgeFill(kind_.extension));
}

QFont CodeChipStyle::labelFont() const {
    return Theme::font(TWCodeChip::labelFont(Theme::textSize(textSize_)));
}

QFont CodeChipStyle::badgeFont() const {
    return Theme::font(TWCodeChip::badgeFont(compact_));
}

} // namespace kestrune
