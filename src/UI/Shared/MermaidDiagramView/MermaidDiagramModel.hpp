#pragma once

#include "Support/Clock.hpp"
#include "Support/Executor.hpp"
#include "UI/Shared/MarkdownRichText/CopyConfirmation.hpp"
#include "UI/Shared/MediaPreview/MediaItem.hpp"
#include "UI/Shared/MediaPreview/WebRenderer.hpp"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace kestrune {

// A diagram card's state: its picture from the renderer in the current scheme, rendered again when
// the source or the scheme changes (a run overtaken by a newer one changes nothing), whether the
// source is shown, and the picture's copy (saying "Copied" until 1.6 s after the last click, on the
// view's clock), save and lightbox item.
class MermaidDiagramModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY darkChanged)
    Q_PROPERTY(Phase phase READ phase NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    // Under a failed diagram: why, and what to do.
    Q_PROPERTY(QString failureNote READ failureNote NOTIFY changed)
    // A QImage.
    Q_PROPERTY(QVariant picture READ pictureValue NOTIFY changed)
    Q_PROPERTY(QSize pictureSize READ pictureSize NOTIFY changed)
    Q_PROPERTY(bool showSource READ showSource NOTIFY changed)
    // The source block shows when asked for, and after a failure whatever was asked.
    Q_PROPERTY(bool sourceVisible READ sourceVisible NOTIFY changed)
    Q_PROPERTY(QString taskKey READ taskKey NOTIFY changed)
    // The line under the card after a failed save; empty otherwise.
    Q_PROPERTY(QString saveMessage READ saveMessage NOTIFY saveMessageChanged)
    // Where "Save PNG…" proposes to save: the user's pictures folder (the home folder without one).
    Q_PROPERTY(QUrl saveFolder READ saveFolder CONSTANT)
    // The copy button says "Copied".
    Q_PROPERTY(bool copied READ copied NOTIFY copiedChanged)

  public:
    enum class Phase { loading, shown, failed };
    Q_ENUM(Phase)

    // Draws with the renderer of the QML engine's media services (nothing without an engine).
    explicit MermaidDiagramModel(QObject* parent = nullptr);
    MermaidDiagramModel(WebRenderer& renderer, QObject* parent = nullptr);
    // Time for the copy confirmation from `clock`, its changes reported on `main`; without them, from
    // the view services of the QML engine.
    MermaidDiagramModel(WebRenderer& renderer, std::shared_ptr<Clock> clock, std::shared_ptr<Executor> main,
                        QObject* parent = nullptr);

    QString source() const { return source_; }
    void setSource(const QString& source);
    bool dark() const { return dark_; }
    void setDark(bool dark);
    Phase phase() const { return phase_; }
    bool loading() const { return phase_ == Phase::loading; }
    bool shown() const { return phase_ == Phase::shown; }
    bool failed() const { return phase_ == Phase::failed; }
    QString failureNote() const { return failureNote_; }
    QImage picture() const { return picture_; }
    QVariant pictureValue() const { return picture_; }
    QSize pictureSize() const { return picture_.size(); }
    bool showSource() const { return showSource_; }
    bool sourceVisible() const { return showSource_ || phase_ == Phase::failed; }
    QString taskKey() const;
    QString saveMessage() const { return saveMessage_; }
    bool copied() const;

    Q_INVOKABLE void toggleSource();
    // The picture alone on the clipboard; the copy button says "Copied".
    Q_INVOKABLE void copyImage();
    // Writes the picture as PNG on a worker; a failed write says so in `saveMessage`.
    Q_INVOKABLE void savePng(const QUrl& file);
    static QUrl saveFolder();
    // The lightbox item "Mermaid diagram" with the picture; none without one.
    Q_INVOKABLE kestrune::MediaItem lightboxItem() const;

  signals:
    void sourceChanged();
    void darkChanged();
    void changed();
    void saveMessageChanged();
    void copiedChanged();
    // A save came to its end: written or not.
    void saveFinished(bool written);

  private:
    void scheduleLoad();
    void load();
    CopyConfirmation* confirmation();
    WebRenderer* renderer();

    // Gone once the application quits.
    QPointer<WebRenderer> renderer_;
    bool rendererChosen_ = false;
    QString source_;
    bool dark_ = false;
    Phase phase_ = Phase::loading;
    QImage picture_;
    QString failureNote_;
    bool showSource_ = false;
    QString saveMessage_;
    QString loadedKey_;
    bool loadScheduled_ = false;
    quint64 generation_ = 0;
    std::shared_ptr<Clock> clock_;
    std::shared_ptr<Executor> main_;
    // Made at the first copy; goes before the clock and executor it uses.
    std::unique_ptr<CopyConfirmation> confirmation_;
};

} // namespace kestrune
