#include "UI/Shared/MediaPreview/WebRenderProcess.hpp"

#include "UI/Shared/MediaPreview/WebEngineSandbox.hpp"

#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <algorithm>

namespace kestrune {

WebRenderRemotePage::WebRenderRemotePage(WebRenderProcess& helper, Spec spec, QObject* parent)
    : WebRendererPage(parent), helper_(helper), spec_(spec) {}

WebRenderRemotePage::~WebRenderRemotePage() {
    if (present())
        helper_.dropView(view_);
}

bool WebRenderRemotePage::present() const {
    return run_ != 0 && run_ == helper_.run();
}

void WebRenderRemotePage::load(const QString& html, const QUrl& baseUrl) {
    if (!present()) {
        run_ = helper_.ensureRunning();
        if (present()) {
            view_ = helper_.addView(*this);
            helper_.send(webRenderMessage(WebRenderRequest::makeView, view_, spec_.size, spec_.scripts,
                                          spec_.library));
        }
    }
    if (!present()) {
        // As a load would fail: a turn of the event loop later.
        QTimer::singleShot(0, this, [this] { emit loadFinished(false); });
        return;
    }
    loading_ = true;
    helper_.send(webRenderMessage(WebRenderRequest::load, view_, html, baseUrl));
}

void WebRenderRemotePage::run(const QString& script, World world, ScriptResult result) {
    if (!present())
        return;
    const quint32 call = helper_.addCall([result = std::move(result)](QDataStream* in) {
        if (!in)
            return;
        QVariant value;
        *in >> value;
        result(value);
    });
    helper_.send(webRenderMessage(WebRenderRequest::run, view_, call, script, world == World::application));
}

void WebRenderRemotePage::grab(const QRect& area, const QColor& mark, Picture done) {
    if (!present()) {
        done({});
        return;
    }
    const quint32 call = helper_.addCall([done = std::move(done)](QDataStream* in) {
        WebRenderPicture picture;
        if (in)
            *in >> picture;
        done(picture.image);
    });
    helper_.send(webRenderMessage(WebRenderRequest::grab, view_, call, area, mark));
}

void WebRenderRemotePage::stop() {
    if (present())
        helper_.send(webRenderMessage(WebRenderRequest::stop, view_));
}

bool WebRenderRemotePage::isUp() const {
    return present() && helper_.answered();
}

QString WebRenderRemotePage::unavailableReason() const {
    return helper_.sandboxRefused() ? WebEngineSandbox::refusedNote() : QString();
}

void WebRenderRemotePage::helperEvent(WebRenderEvent event, QDataStream& in) {
    switch (event) {
    case WebRenderEvent::loadFinished: {
        bool ok = false;
        in >> ok;
        loading_ = false;
        emit loadFinished(ok);
        break;
    }
    case WebRenderEvent::titleChanged: {
        QString title;
        in >> title;
        emit titleChanged(title);
        break;
    }
    case WebRenderEvent::framePresented:
        emit framePresented();
        break;
    case WebRenderEvent::scriptResult:
    case WebRenderEvent::picture:
        break;
    }
}

// Whatever the page was doing fails: a job waiting on it ends now rather than at its deadline.
void WebRenderRemotePage::helperEnded() {
    loading_ = false;
    emit contentLost();
    emit loadFinished(false);
}

WebRenderProcess::WebRenderProcess(QString helperFile, QString libraryFile, int idleMs, QObject* parent)
    : QObject(parent), helperFile_(std::move(helperFile)), libraryFile_(std::move(libraryFile)),
      idle_(new QTimer(this)) {
    idle_->setSingleShot(true);
    idle_->setInterval(idleMs);
    connect(idle_, &QTimer::timeout, this, &WebRenderProcess::endWhenIdle);
}

// The helper ends at the end of its input; one that lingers is not waited for long.
WebRenderProcess::~WebRenderProcess() {
    for (QProcess* process : findChildren<QProcess*>(Qt::FindDirectChildrenOnly)) {
        disconnect(process, nullptr, this, nullptr);
        process->closeWriteChannel();
        if (!process->waitForFinished(500)) {
            process->kill();
            process->waitForFinished(1000);
        }
    }
}

quint64 WebRenderProcess::ensureRunning() {
    if (run_)
        return run_;
    if (helperFile_.isEmpty()) {
        warnOnce(QStringLiteral("the helper is not installed"));
        return 0;
    }
    if (sandboxRefused_)
        return 0;
    auto* process = new QProcess(this);
    process_ = process;
    process->setProgram(helperFile_);
    process->setArguments(libraryFile_.isEmpty() ? QStringList() : QStringList{libraryFile_});
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The engine warns about the host's graphics as it starts wherever it finds no GPU: warnings
    // made fatal for the program's own checks would end the helper at its first page.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_FATAL_WARNINGS"));
    process->setProcessEnvironment(environment);
    // An earlier run's last signals find another process here, and are let go.
    connect(process, &QProcess::readyReadStandardOutput, this, [this, process] {
        if (process == process_)
            readAnswers();
    });
    connect(process, &QProcess::finished, this, [this, process](int exitCode, QProcess::ExitStatus status) {
        if (process == process_)
            finished(exitCode, status);
    });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (process == process_ && error == QProcess::FailedToStart) {
            warnOnce(QStringLiteral("the helper did not start (%1)").arg(process->errorString()));
            ended();
        }
    });
    reader_ = WebRenderMessageReader();
    answered_ = false;
    run_ = ++runs_;
    process->start();
    return run_;
}

quint32 WebRenderProcess::addView(WebRenderRemotePage& page) {
    const quint32 view = ++nextId_;
    views_[view] = &page;
    return view;
}

void WebRenderProcess::dropView(quint32 view) {
    views_.erase(view);
    send(webRenderMessage(WebRenderRequest::dropView, view));
}

quint32 WebRenderProcess::addCall(Answer answer) {
    const quint32 call = ++nextId_;
    calls_[call] = std::move(answer);
    return call;
}

void WebRenderProcess::send(const QByteArray& message) {
    if (!run_)
        return;
    process_->write(message);
    noteTraffic();
}

void WebRenderProcess::noteTraffic() {
    heldForLoad_ = false;
    idle_->start();
}

void WebRenderProcess::readAnswers() {
    reader_.append(process_->readAllStandardOutput());
    noteTraffic();
    while (const std::optional<QByteArray> message = reader_.next()) {
        QDataStream in(*message);
        in.setVersion(webRenderStreamVersion);
        quint8 kind = 0;
        quint32 about = 0;
        in >> kind >> about;
        const auto event = WebRenderEvent(kind);
        // The engine's first answer (the first page loaded): the render deadlines run from here.
        if (!std::exchange(answered_, true)) {
            QList<QPointer<WebRenderRemotePage>> pages;
            for (const auto& [view, page] : views_)
                pages << page;
            for (const QPointer<WebRenderRemotePage>& page : std::as_const(pages)) {
                if (page)
                    emit page->cameUp();
            }
        }
        if (event == WebRenderEvent::scriptResult || event == WebRenderEvent::picture) {
            const auto found = calls_.find(about);
            if (found == calls_.end())
                continue;
            const Answer answer = std::move(found->second);
            calls_.erase(found);
            answer(&in);
        } else if (const auto found = views_.find(about); found != views_.end()) {
            found->second->helperEvent(event, in);
        }
        if (!run_)
            return;
    }
    if (reader_.broken()) {
        warnOnce(QStringLiteral("the helper's answers could not be read"));
        process_->kill();
    }
}

// The engine ends at once, with a failure, when its sandbox cannot run: told by the environment the
// helper had, not by the engine's words on standard error.
void WebRenderProcess::finished(int exitCode, QProcess::ExitStatus status) {
    if (!answered_ && status == QProcess::NormalExit && exitCode != 0 &&
        WebEngineSandbox::barsStart(WebEngineSandbox::runningAsRoot(), process_->processEnvironment())) {
        sandboxRefused_ = true;
        warnOnce(QStringLiteral("the browser engine's sandbox cannot run as root"));
    }
    ended();
}

// Calls in flight get no answer and loads in flight fail; the next load starts the helper again.
void WebRenderProcess::ended() {
    if (!run_)
        return;
    run_ = 0;
    idle_->stop();
    retire(*std::exchange(process_, nullptr));
    const auto calls = std::exchange(calls_, {});
    QList<QPointer<WebRenderRemotePage>> pages;
    for (const auto& [view, page] : std::exchange(views_, {}))
        pages << page;
    // Pages first: a job failed by its page's end is asked again, a failed call would not be.
    for (const QPointer<WebRenderRemotePage>& page : std::as_const(pages)) {
        if (page)
            page->helperEnded();
    }
    for (const auto& [call, answer] : calls)
        answer(nullptr);
}

// Nothing said either way for the idle time: the helper ends, its pages with it. A load still in
// flight (the engine starting, a large page) holds it one idle time more, but no longer: an answer
// that never comes does not keep the engine's memory taken for good.
void WebRenderProcess::endWhenIdle() {
    const bool loading =
        std::any_of(views_.begin(), views_.end(), [](const auto& view) { return view.second->loading_; });
    if (loading && !std::exchange(heldForLoad_, true)) {
        idle_->start();
        return;
    }
    ended();
}

void WebRenderProcess::retire(QProcess& process) {
    process.disconnect();
    if (process.state() == QProcess::NotRunning) {
        process.deleteLater();
        return;
    }
    QObject::connect(&process, &QProcess::finished, &process, &QObject::deleteLater);
    QTimer::singleShot(5000, &process, [&process] { process.kill(); });
    process.closeWriteChannel();
}

void WebRenderProcess::warnOnce(const QString& why) {
    if (!std::exchange(warned_, true))
        qWarning("web renders are off: %s", qPrintable(why));
}

} // namespace kestrune
