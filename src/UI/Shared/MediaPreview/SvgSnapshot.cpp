#include "UI/Shared/MediaPreview/SvgSnapshot.hpp"

#include "UI/Shared/MediaPreview/MediaServices.hpp"
#include "UI/Shared/MediaPreview/WebRenderer.hpp"

namespace kestrune {

SvgSnapshot::SvgSnapshot(QObject* parent) : QObject(parent) {}

SvgSnapshot::SvgSnapshot(WebRenderer& renderer, QObject* parent)
    : QObject(parent), renderer_(&renderer), rendererChosen_(true) {}

// Chosen at the first source, when a snapshot made by QML knows its engine.
WebRenderer* SvgSnapshot::renderer() {
    if (!rendererChosen_) {
        rendererChosen_ = true;
        MediaServices* services = MediaServices::of(this);
        renderer_ = services ? services->renderer() : nullptr;
    }
    return renderer_;
}

void SvgSnapshot::setSource(const QString& source) {
    const size_t hash = qHash(source);
    source_ = source;
    if (hash == hash_ && (ready_ || generation_ > 0))
        return;
    hash_ = hash;
    emit sourceChanged();
    const quint64 generation = ++generation_;
    picture_ = {};
    ready_ = false;
    emit changed();
    // A view not showing an SVG holds an empty source: it starts no browser engine.
    if (source.isEmpty())
        return;
    WebRenderer* drawer = renderer();
    if (!drawer)
        return;
    drawer->svgImage(source, this, [this, generation](const QImage& picture) {
        if (generation != generation_)
            return;
        picture_ = picture;
        ready_ = true;
        emit changed();
    });
}

} // namespace kestrune
