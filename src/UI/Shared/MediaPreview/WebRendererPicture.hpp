#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

// A rendered picture drawn smoothly at the item's size, fitted to its aspect ratio and centred, its
// corners rounded by `radius` (Qt Quick clips to rectangles only).
class WebRendererPicture : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // A QImage.
    Q_PROPERTY(QVariant image READ imageValue WRITE setImageValue NOTIFY imageChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)

  public:
    explicit WebRendererPicture(QQuickItem* parent = nullptr);

    QImage image() const { return image_; }
    void setImage(const QImage& image);
    QVariant imageValue() const { return image_; }
    void setImageValue(const QVariant& image) { setImage(image.value<QImage>()); }
    qreal radius() const { return radius_; }
    void setRadius(qreal radius);
    void paint(QPainter* painter) override;

  signals:
    void imageChanged();
    void radiusChanged();

  private:
    QImage image_;
    qreal radius_ = 0;
};

} // namespace kestrune
