#pragma once

#include "UI/Shared/MarkdownRichText/QtLinkOpener.hpp"
#include "UI/Shared/MediaPreview/LightboxZoom.hpp"
#include "UI/Shared/MediaPreview/MediaImageLoader.hpp"
#include "UI/Shared/MediaPreview/MediaItem.hpp"

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

// The lightbox's state for the item it shows: picture, SVG or document mode, the picture (loaded
// like an inline one, a web address only after its click), zoom and pan, copy, and saves that run
// on the workers and report a failed write in `footerMessage`. A new item (by identity) resets zoom,
// pan, picture and message; a late picture of the item before is dropped.
class MediaLightboxModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestrune::MediaItem item READ item WRITE setItem NOTIFY itemChanged)
    Q_PROPERTY(Mode mode READ mode NOTIFY itemChanged)
    Q_PROPERTY(QString title READ title NOTIFY itemChanged)
    Q_PROPERTY(kestrune::MediaImageLoader* picture READ picture CONSTANT)
    // Document mode: the file's name, and whether it is on this computer ("Show in File Manager").
    Q_PROPERTY(QString documentName READ documentName NOTIFY itemChanged)
    Q_PROPERTY(bool documentIsLocal READ documentIsLocal NOTIFY itemChanged)
    Q_PROPERTY(double scale READ scale NOTIFY zoomChanged)
    Q_PROPERTY(double offsetX READ offsetX NOTIFY zoomChanged)
    Q_PROPERTY(double offsetY READ offsetY NOTIFY zoomChanged)
    Q_PROPERTY(QString zoomText READ zoomText NOTIFY zoomChanged)
    Q_PROPERTY(QString proposedFileName READ proposedFileName NOTIFY itemChanged)
    // Where the save dialog starts: the pictures folder, else home.
    Q_PROPERTY(QUrl saveFolder READ saveFolder CONSTANT)
    Q_PROPERTY(QString footerMessage READ footerMessage NOTIFY footerMessageChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY footerMessageChanged)

  public:
    enum class Mode { Picture, Svg, Document };
    Q_ENUM(Mode)

    explicit MediaLightboxModel(QObject* parent = nullptr);

    MediaItem item() const { return item_; }
    void setItem(const MediaItem& item);
    Mode mode() const;
    QString title() const;
    MediaImageLoader* picture() { return &picture_; }
    QString documentName() const { return documentUrl().fileName(); }
    bool documentIsLocal() const { return documentUrl().isLocalFile(); }

    double scale() const { return zoom_.scale; }
    double offsetX() const { return zoom_.offsetX; }
    double offsetY() const { return zoom_.offsetY; }
    QString zoomText() const { return QString::fromStdString(zoom_.percentText()); }
    const LightboxZoom& zoom() const { return zoom_; }

    // "chart.png" for a picture, "chart.svg" for SVG source.
    QString proposedFileName() const;
    static QUrl saveFolder();
    QString footerMessage() const { return footerMessage_; }
    bool saving() const { return saving_; }

    Q_INVOKABLE void pinchChanged(double magnification);
    Q_INVOKABLE void pinchEnded();
    Q_INVOKABLE void dragChanged(double dx, double dy);
    Q_INVOKABLE void dragEnded();
    Q_INVOKABLE void wheelZoom(double notches);
    Q_INVOKABLE void toggleZoom();
    Q_INVOKABLE void resetZoom();

    Q_INVOKABLE void copyImage() const;
    Q_INVOKABLE void copySvg() const;
    // The dialog's confirmed file: the picture as PNG, or the SVG source as it is.
    Q_INVOKABLE void save(const QUrl& file);
    Q_INVOKABLE void openInDefaultApp() const;
    Q_INVOKABLE void showInFileManager();

  signals:
    void itemChanged();
    void zoomChanged();
    void footerMessageChanged();

  private:
    void resolve();
    void setFooter(const QString& message, bool saving);
    QUrl documentUrl() const;

    MediaItem item_;
    MediaImageLoader picture_;
    LightboxZoom zoom_;
    QString footerMessage_;
    bool saving_ = false;
    QtLinkOpener opener_;
};

} // namespace kestrune
