#pragma once

#include <QColor>
#include <QImage>
#include <QObject>
#include <QRect>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>

namespace kestrune {

// The one page a render job works on: the browser engine's hidden view in the app, a scripted page
// in tests. Everything is called and signalled on the GUI thread.
class WebRendererPage : public QObject {
    Q_OBJECT

  public:
    // Where a script runs: beside the page's own scripts, or in the application's world, which runs
    // even when the page may run none.
    enum class World { page, application };

    using ScriptResult = std::function<void(const QVariant&)>;
    using Picture = std::function<void(const QImage&)>;

    using QObject::QObject;

    virtual void load(const QString& html, const QUrl& baseUrl) = 0;
    // `result` may never be called (a page taken down meanwhile); jobs guard with their deadline.
    virtual void run(const QString& script, World world, ScriptResult result) = 0;
    // The page's pixels in `area`, alpha kept, to `done`, from a frame the view shows with `mark`
    // (snapshotMarkScript); a null image while it shows none, or when there is nothing to take.
    // `done` may never be called (a page taken down meanwhile); jobs guard with their deadline.
    virtual void grab(const QRect& area, const QColor& mark, Picture done) = 0;
    virtual void stop() = 0;
    // Whether whatever draws the page has started and answered (the engine loaded a page): a job's
    // deadline runs from then, so a busy machine's slow start of the engine is not counted.
    virtual bool isUp() const { return true; }
    // Why no load of this page can succeed in this run, in words for the user with the way out;
    // empty while loads may succeed.
    virtual QString unavailableReason() const { return {}; }

  signals:
    void loadFinished(bool ok);
    void titleChanged(const QString& title);
    // The view has drawn a new frame of the page: a grab from now on shows it.
    void framePresented();
    // `isUp` has become true.
    void cameUp();
    // What the page held is gone (its engine ended): the next job loads it afresh.
    void contentLost();
};

} // namespace kestrune
