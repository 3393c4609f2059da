/*
 * Declares a QML type with two sorts of property: code, compact, textSize and theme are written by
 * the view, the others are read-only and follow from them. They share one notify signal, so a
 * change to a single input makes QML evaluate the bindings on the derived values again, even those
 * that did not change. The object holds only the inputs and the classified kind, so there are no
 * derived colours or fonts to keep in step.
 */
#pragma once

#include "App/Enums.hpp"
#include "RichText/CodeChip.hpp"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

class Theme;

// How an inline code span looks as a chip: its kind (plain, status line, file), label, extension
// badge and colours, from the rich text engine, in the theme's scheme and the chat text size.
class CodeChipStyle : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY changed)
    Q_PROPERTY(bool compact READ compact WRITE setCompact NOTIFY changed)
    Q_PROPERTY(kestrune::Enums::DetailTextSize textSize READ textSize WRITE setTextSize NOTIFY changed)
    Q_PROPERTY(kestrune::Theme* theme READ theme WRITE setTheme NOTIFY changed)

    Q_PROPERTY(QString kind READ kind NOTIFY changed)
    Q_PROPERTY(QString label READ label NOTIFY changed)
    // The extension in capitals; empty unless the chip names a file.
    Q_PROPERTY(QString badge READ badge NOTIFY changed)
    Q_PROPERTY(QColor fill READ fill NOTIFY changed)
    Q_PROPERTY(QColor textColour READ textColour NOTIFY changed)
    Q_PROPERTY(QColor badgeText READ badgeText NOTIFY changed)
    Q_PROPERTY(QColor badgeFill READ badgeFill NOTIFY changed)
    Q_PROPERTY(QFont labelFont READ labelFont NOTIFY changed)
    Q_PROPERTY(QFont badgeFont READ badgeFont NOTIFY changed)
    Q_PROPERTY(double horizontalPadding READ horizontalPadding NOTIFY changed)
    Q_PROPERTY(double verticalPadding READ verticalPadding NOTIFY changed)

  public:
    explicit CodeChipStyle(QObject* parent = nullptr);

    QString code() const { return code_; }
    void setCode(const QString& code);
    bool compact() const { return compact_; }
    void setCompact(bool compact);
    Enums::DetailTextSize textSize() const { return textSize_; }
    void setTextSize(Enums::DetailTextSize textSize);
    // Null until a view sets a theme, and null again once that theme is destroyed.
    Theme* theme() const { return theme_; }
    void setTheme(Theme* theme);

    QString kind() const;
    QString label() const;
    QString badge() const;
    // This and the three colours below are invalid (a default QColor) while there is no theme.
    QColor fill() const;
    QColor textColour() const;
    QColor badgeText() const;
    QColor badgeFill() const;
    QFont labelFont() const;
    QFont badgeFont() const;
    double horizontalPadding() const { return TWCodeChip::horizontalPadding(compact_); }
    double verticalPadding() const { return TWCodeChip::verticalPadding(compact_); }

  signals:
    // Emitted after the members are updated, so a slot may read the getters directly.
    void changed();

  private:
    QColor resolve(const Colour& colour) const;
    ColorScheme scheme() const;

    QString code_;
    // Written by setCode() alone. Until a text differing from the empty start value is set, it
    // stays default-constructed, because an equal text returns early.
    CodeChipKind kind_;
    bool compact_ = false;
    Enums::DetailTextSize textSize_ = Enums::DetailTextSize::Medium;
    // Not owned; the guarded pointer saves scheme() and resolve() from a dangling theme.
    QPointer<Theme> theme_;
};

} // namespace kestrune
