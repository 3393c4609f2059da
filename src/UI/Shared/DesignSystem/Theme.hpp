#pragma once

#include "App/Enums.hpp"
#include "RichText/Colour.hpp"
#include "RichText/DetailTextSize.hpp"
#include "RichText/Palette.hpp"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace kestrune {

class AppModel;

// The colours and fonts every view draws with, for the app model's colour scheme. Colours are the
// shared palette tokens resolved against the scheme's window palette; fonts are the shared text
// styles, and the chat text fonts scaled by a `ChatText.size`. One point is one QML pixel.
class Theme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(bool dark READ dark NOTIFY changed)
    Q_PROPERTY(QColor primary READ primary NOTIFY changed)
    Q_PROPERTY(QColor secondary READ secondary NOTIFY changed)
    Q_PROPERTY(QColor tertiary READ tertiary NOTIFY changed)
    Q_PROPERTY(QColor quaternary READ quaternary NOTIFY changed)
    Q_PROPERTY(QColor accent READ accent NOTIFY changed)
    Q_PROPERTY(QColor window READ window NOTIFY changed)
    Q_PROPERTY(QColor red READ red NOTIFY changed)
    Q_PROPERTY(QColor orange READ orange NOTIFY changed)
    Q_PROPERTY(QColor yellow READ yellow NOTIFY changed)
    Q_PROPERTY(QColor green READ green NOTIFY changed)
    Q_PROPERTY(QColor blue READ blue NOTIFY changed)
    Q_PROPERTY(QColor purple READ purple NOTIFY changed)
    Q_PROPERTY(QColor hairline READ hairline NOTIFY changed)
    // A hairline border's width: one device pixel. The scene graph draws a thinner border of a
    // rounded rectangle on its left and top edges only.
    Q_PROPERTY(qreal hairlineWidth READ hairlineWidth CONSTANT)
    Q_PROPERTY(QColor fieldBorder READ fieldBorder NOTIFY changed)
    Q_PROPERTY(QColor focusRing READ focusRing NOTIFY changed)
    Q_PROPERTY(QColor canvas READ canvas NOTIFY changed)
    Q_PROPERTY(QColor canvasTop READ canvasTop NOTIFY changed)
    Q_PROPERTY(QColor canvasTint READ canvasTint NOTIFY changed)
    Q_PROPERTY(QColor wash READ wash NOTIFY changed)
    Q_PROPERTY(QColor selectedRow READ selectedRow NOTIFY changed)

    Q_PROPERTY(QFont largeTitle READ largeTitle CONSTANT)
    Q_PROPERTY(QFont title2 READ title2 CONSTANT)
    Q_PROPERTY(QFont title3 READ title3 CONSTANT)
    Q_PROPERTY(QFont headline READ headline CONSTANT)
    Q_PROPERTY(QFont body READ body CONSTANT)
    Q_PROPERTY(QFont callout READ callout CONSTANT)
    Q_PROPERTY(QFont caption READ caption CONSTANT)
    Q_PROPERTY(QFont caption2 READ caption2 CONSTANT)
    Q_PROPERTY(QFont calloutMono READ calloutMono CONSTANT)
    Q_PROPERTY(QFont captionMono READ captionMono CONSTANT)

  public:
    // Points `held` at `next` and has `onChange` run on each change of `next`, for `receiver`'s
    // lifetime; the theme held before is let go. False (nothing done) when `held` is `next` already.
    template <class Receiver, class Slot>
    static bool follow(QPointer<Theme>& held, Theme* next, Receiver* receiver, Slot onChange) {
        if (next == held) {
            return false;
        }
        if (held) {
            QObject::disconnect(held, nullptr, receiver, nullptr);
        }
        held = next;
        if (held) {
            QObject::connect(held, &Theme::changed, receiver, onChange);
        }
        return true;
    }

    // Follows `model`'s colour scheme; without a model the scheme stays light. No default
    // constructor: the QML engine would take it over `create`.
    explicit Theme(AppModel* model, QObject* parent = nullptr);
    static Theme* create(QQmlEngine* engine, QJSEngine* script);

    bool dark() const { return scheme_ == Enums::ColorScheme::Dark; }
    void setScheme(Enums::ColorScheme scheme);

    QColor primary() const;
    QColor secondary() const { return resolve(Colour::named(NamedColour::secondary)); }
    QColor tertiary() const { return resolve(Colour::named(NamedColour::tertiary)); }
    QColor quaternary() const { return resolve(Colour::named(NamedColour::quaternary)); }
    QColor accent() const;
    QColor window() const;
    QColor red() const { return resolve(Colour::named(NamedColour::red)); }
    QColor orange() const { return resolve(Colour::named(NamedColour::orange)); }
    QColor yellow() const { return resolve(Colour::named(NamedColour::yellow)); }
    QColor green() const { return resolve(Colour::named(NamedColour::green)); }
    QColor blue() const { return resolve(Colour::named(NamedColour::blue)); }
    QColor purple() const;
    QColor hairline() const { return resolve(palette().hairline()); }
    static qreal hairlineWidth();
    QColor fieldBorder() const { return resolve(palette().fieldBorder()); }
    QColor focusRing() const { return resolve(palette().focusRing()); }
    QColor canvas() const { return resolve(palette().canvas()); }
    QColor canvasTop() const { return resolve(palette().canvasTop()); }
    QColor canvasTint() const { return resolve(palette().canvasTint()); }
    QColor wash() const { return resolve(palette().wash()); }
    // The tint under a selected list row.
    QColor selectedRow() const;

    // A colour value of the text engine (a named colour or sRGB, with opacity) in this scheme.
    QColor resolve(const Colour& colour) const;

    static QFont largeTitle() { return font(sharedFonts::twLargeTitle()); }
    static QFont title2() { return font(sharedFonts::twTitle2()); }
    static QFont title3() { return font({.textStyle = TextStyle::title3, .styleWeight = true}); }
    static QFont headline() { return font(sharedFonts::twHeadline()); }
    static QFont body() { return font(sharedFonts::twBody()); }
    static QFont callout() { return font(sharedFonts::twCallout()); }
    static QFont caption() { return font(sharedFonts::twCaption()); }
    static QFont caption2() { return font(sharedFonts::twCaption2()); }
    static QFont calloutMono() { return font(sharedFonts::twCalloutMono()); }
    static QFont captionMono() { return font(sharedFonts::twCaptionMono()); }

    // The chat text fonts at a text size (a `ChatText.size`).
    Q_INVOKABLE static QFont bodyFont(kestrune::Enums::DetailTextSize size);
    Q_INVOKABLE static QFont secondaryFont(kestrune::Enums::DetailTextSize size);
    Q_INVOKABLE static QFont captionFont(kestrune::Enums::DetailTextSize size);
    Q_INVOKABLE static QFont miniFont(kestrune::Enums::DetailTextSize size);
    Q_INVOKABLE static QFont titleFont(kestrune::Enums::DetailTextSize size);
    Q_INVOKABLE static QFont subtitleFont(kestrune::Enums::DetailTextSize size);
    Q_INVOKABLE static QFont codeFont(kestrune::Enums::DetailTextSize size);
    Q_INVOKABLE static QFont smallCodeFont(kestrune::Enums::DetailTextSize size);
    Q_INVOKABLE static QFont headingFont(int level, kestrune::Enums::DetailTextSize size);
    // `base` (its size at medium) scaled by the text size, for sizes the table above lacks.
    Q_INVOKABLE static double scaled(double base, kestrune::Enums::DetailTextSize size);

    static TWDetailTextSize textSize(Enums::DetailTextSize size);
    // The QFont of a font value: DejaVu Sans, Sans Mono or Serif by its design, its size in pixels.
    static QFont font(const FontSpec& spec);

  signals:
    void changed();

  private:
    TWPalette palette() const;

    Enums::ColorScheme scheme_ = Enums::ColorScheme::Light;
    QPalette colours_;
};

} // namespace kestrune
