// The web render helper: the browser engine's hidden views in a program of their own, which the
// program starts at its first SVG picture or diagram and talks to over the helper's standard input
// and output (WebRenderMessages.hpp). The program itself then maps neither the engine nor the
// widgets its views need, and a render that takes the engine down takes only the helper with it.
// It ends when its standard input does (the program gone or done with it).
//   kestrune-web-render [diagram library file]
#include "UI/Shared/MediaPreview/WebRenderEngineView.hpp"
#include "UI/Shared/MediaPreview/WebRenderMessages.hpp"

#include <QApplication>
#include <QFile>
#include <QOpenGLContext>
#include <QQuickWindow>
#include <QSocketNotifier>

#include <unistd.h>

#include <map>
#include <memory>

// Qt's own setter of the context its windows share (no public header declares it); the engine reads
// it back through QOpenGLContext::globalShareContext().
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace kestrune {
namespace {

class WebRenderServer : public QObject {
  public:
    WebRenderServer(QString libraryFile, int channel)
        : libraryFile_(std::move(libraryFile)), channel_(channel),
          input_(STDIN_FILENO, QSocketNotifier::Read) {
        connect(&input_, &QSocketNotifier::activated, this, &WebRenderServer::readInput);
    }

  private:
    void readInput() {
        char buffer[65536];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) {
            input_.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        reader_.append(QByteArray(buffer, qsizetype(count)));
        while (const std::optional<QByteArray> message = reader_.next())
            handle(*message);
        if (reader_.broken())
            QCoreApplication::quit();
    }

    void handle(const QByteArray& message) {
        QDataStream in(message);
        in.setVersion(webRenderStreamVersion);
        quint8 kind = 0;
        quint32 id = 0;
        in >> kind >> id;
        const auto request = WebRenderRequest(kind);
        if (request == WebRenderRequest::makeView) {
            QSize size;
            bool scripts = false;
            bool library = false;
            in >> size >> scripts >> library;
            makeView(
                id,
                {.size = size, .scripts = scripts, .libraryScript = library ? libraryScript() : QString()});
            return;
        }
        const auto found = views_.find(id);
        if (found == views_.end())
            return;
        WebRenderEngineView& view = *found->second;
        switch (request) {
        case WebRenderRequest::load: {
            QString html;
            QUrl base;
            in >> html >> base;
            view.load(html, base);
            break;
        }
        case WebRenderRequest::run: {
            quint32 call = 0;
            QString script;
            bool applicationWorld = false;
            in >> call >> script >> applicationWorld;
            view.run(script, applicationWorld, [this, call](const QVariant& result) {
                send(webRenderMessage(WebRenderEvent::scriptResult, call, result));
            });
            break;
        }
        case WebRenderRequest::grab: {
            quint32 call = 0;
            QRect area;
            QColor mark;
            in >> call >> area >> mark;
            send(webRenderMessage(WebRenderEvent::picture, call, WebRenderPicture{view.grab(area, mark)}));
            break;
        }
        case WebRenderRequest::stop:
            view.stop();
            break;
        case WebRenderRequest::dropView:
            views_.erase(found);
            break;
        case WebRenderRequest::makeView:
            break;
        }
    }

    void makeView(quint32 id, const WebRenderViewSpec& spec) {
        if (!profile_)
            profile_ = std::make_unique<WebRenderEngineProfile>(
                libraryFile_.isEmpty() ? QUrl() : QUrl::fromLocalFile(libraryFile_));
        WebRenderEngineView::Events events{
            .loadFinished = [this,
                             id](bool ok) { send(webRenderMessage(WebRenderEvent::loadFinished, id, ok)); },
            .titleChanged =
                [this, id](const QString& title) {
                    send(webRenderMessage(WebRenderEvent::titleChanged, id, title));
                },
            .framePresented = [this, id] { send(webRenderMessage(WebRenderEvent::framePresented, id)); }};
        views_[id] = std::make_unique<WebRenderEngineView>(*profile_, spec, std::move(events));
    }

    // The library is read once; a missing or unreadable file is tried again for the next view.
    QString libraryScript() {
        if (libraryScript_.isEmpty() && !libraryFile_.isEmpty()) {
            QFile file(libraryFile_);
            if (file.open(QIODevice::ReadOnly))
                libraryScript_ = QString::fromUtf8(file.readAll());
        }
        return libraryScript_;
    }

    void send(const QByteArray& message) {
        for (qsizetype sent = 0; sent < message.size();) {
            const ssize_t count =
                ::write(channel_, message.constData() + sent, size_t(message.size() - sent));
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0) {
                // The program is gone.
                QCoreApplication::quit();
                return;
            }
            sent += count;
        }
    }

    QString libraryFile_;
    QString libraryScript_;
    int channel_;
    QSocketNotifier input_;
    WebRenderMessageReader reader_;
    // The profile outlives its views.
    std::unique_ptr<WebRenderEngineProfile> profile_;
    std::map<quint32, std::unique_ptr<WebRenderEngineView>> views_;
};

} // namespace
} // namespace kestrune

int main(int argc, char* argv[]) {
    // The messages keep standard output to themselves; whatever else would print there goes to
    // standard error.
    const int channel = dup(STDOUT_FILENO);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    // The pages are composited in software, so no GL driver is loaded for pictures. The engine will
    // not start without a context to share, so it is given one that is never created.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QApplication app(argc, argv);
    qt_gl_set_global_share_context(new QOpenGLContext(&app));
    kestrune::WebRenderServer server(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString(), channel);
    return app.exec();
}
