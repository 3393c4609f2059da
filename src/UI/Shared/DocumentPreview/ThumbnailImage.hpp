#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

// A picture made in C++ (a document's thumbnail or page), drawn fitted into the item with its aspect
// ratio kept and centred; nothing while it is null.
class ThumbnailImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT

    // A QImage (a variant, which QML passes on untouched).
    Q_PROPERTY(QVariant image READ image WRITE setImage NOTIFY imageChanged)
    // The picture's size in pixels; 0 by 0 while there is none.
    Q_PROPERTY(QSize imageSize READ imageSize NOTIFY imageChanged)

  public:
    explicit ThumbnailImage(QQuickItem* parent = nullptr);

    QVariant image() const { return QVariant::fromValue(image_); }
    void setImage(const QVariant& image);
    QSize imageSize() const { return image_.size(); }

    void paint(QPainter* painter) override;

  signals:
    void imageChanged();

  private:
    QImage image_;
};

} // namespace kestrune
