#pragma once

#include "UI/Shared/MediaPreview/WebRenderer.hpp"
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

// The picture of an SVG source from the renderer, asked for again only when the source's hash
// changes. `ready` once the answer came: a picture, or none when it could not be drawn.
class SvgSnapshot : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    // A QImage; null until the answer, and when it could not be drawn.
    Q_PROPERTY(QVariant picture READ pictureValue NOTIFY changed)
    Q_PROPERTY(QSize pictureSize READ pictureSize NOTIFY changed)
    Q_PROPERTY(bool ready READ ready NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)

  public:
    // Draws with the renderer of the QML engine's media services (nothing without an engine).
    explicit SvgSnapshot(QObject* parent = nullptr);
    SvgSnapshot(WebRenderer& renderer, QObject* parent = nullptr);

    QString source() const { return source_; }
    void setSource(const QString& source);
    QImage picture() const { return picture_; }
    QVariant pictureValue() const { return picture_; }
    QSize pictureSize() const { return picture_.size(); }
    bool ready() const { return ready_; }
    bool failed() const { return ready_ && picture_.isNull(); }

  signals:
    void sourceChanged();
    void changed();

  private:
    WebRenderer* renderer();

    // Gone once the application quits.
    QPointer<WebRenderer> renderer_;
    bool rendererChosen_ = false;
    QString source_;
    size_t hash_ = 0;
    quint64 generation_ = 0;
    QImage picture_;
    bool ready_ = false;
};

} // namespace kestrune
