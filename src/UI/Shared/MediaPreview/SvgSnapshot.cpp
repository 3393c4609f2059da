#include "UI/Shared/MediaPreview/SvgSnapshot.hpp"

#include "UI/Shared/MediaPreview/WebRenderer.hpp"

namespace kestrune {

SvgSnapshot::SvgSnapshot(QObject* parent) : SvgSnapshot(WebRenderer::shared(), parent) {}

SvgSnapshot::SvgSnapshot(WebRenderer& renderer, QObject* parent) : QObject(parent), renderer_(&renderer) {}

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
    if (!renderer_ || source.isEmpty())
        return;
    renderer_->svgImage(source, this, [this, generation](const QImage& picture) {
        if (generation != generation_)
            return;
        picture_ = picture;
        ready_ = true;
        emit changed();
    });
}

} // namespace kestrune
