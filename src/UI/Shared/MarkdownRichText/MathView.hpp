#pragma once

#include "App/Enums.hpp"
#include "UI/Shared/MarkdownRichText/MathLayout.hpp"

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

// A formula drawn from its tokens: inline (in a flow of prose) or as a display block, centred in
// its width. Its implicit size is the formula's with its padding.
class MathView : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(bool display READ display WRITE setDisplay NOTIFY sourceChanged)
    Q_PROPERTY(kestrune::Enums::DetailTextSize textSize READ textSize WRITE setTextSize NOTIFY sourceChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    // The point size of the formula's body glyphs, for the views around it.
    Q_PROPERTY(double fontSize READ fontSize NOTIFY sourceChanged)

  public:
    explicit MathView(QQuickItem* parent = nullptr);

    QString source() const { return source_; }
    void setSource(const QString& source);
    bool display() const { return display_; }
    void setDisplay(bool display);
    Enums::DetailTextSize textSize() const { return textSize_; }
    void setTextSize(Enums::DetailTextSize textSize);
    QColor color() const { return color_; }
    void setColor(const QColor& color);
    double fontSize() const;
    const MathLayout& layout() const { return layout_; }

    void paint(QPainter* painter) override;

  signals:
    void sourceChanged();
    void colorChanged();

  private:
    void relayout();

    QString source_;
    bool display_ = false;
    Enums::DetailTextSize textSize_ = Enums::DetailTextSize::Medium;
    QColor color_;
    MathLayout layout_;
};

} // namespace kestrune
