#pragma once

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

// Places its children left to right, wrapping like words, by the rich text engine's flow layout: a
// child wider than the row is measured again at the row's width (QML's Flow never re-measures
// one). Without a width of its own the flow keeps every child in one row; its implicit size is what
// the arrangement takes.
class RichFlow : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(double spacing READ spacing WRITE setSpacing NOTIFY spacingChanged)
    Q_PROPERTY(double lineSpacing READ lineSpacing WRITE setLineSpacing NOTIFY lineSpacingChanged)

  public:
    explicit RichFlow(QQuickItem* parent = nullptr);

    double spacing() const { return spacing_; }
    void setSpacing(double spacing);
    double lineSpacing() const { return lineSpacing_; }
    void setLineSpacing(double lineSpacing);

  signals:
    void spacingChanged();
    void lineSpacingChanged();

  protected:
    void updatePolish() override;
    void itemChange(ItemChange change, const ItemChangeData& data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

  private:
    void watch(QQuickItem* child);

    double spacing_ = 4;
    double lineSpacing_ = 0;
};

} // namespace kestrune
