#pragma once

#include "UI/Shared/MediaPreview/WebRenderMessages.hpp"
#include "UI/Shared/MediaPreview/WebRendererPage.hpp"

#include <QObject>
#include <QProcess>
#include <QSize>
#include <QString>

#include <functional>
#include <unordered_map>

class QTimer;

namespace kestrune {

class WebRenderProcess;

// A page on a view of the web render helper. Made before the helper runs; the helper starts, or
// starts again after it ended, at the page's next load. A load in flight as the helper ends fails,
// and a grab asked of it is a null picture.
class WebRenderRemotePage : public WebRendererPage {
    Q_OBJECT

  public:
    struct Spec {
        QSize size;
        bool scripts = false;
        // The diagram library injected at document creation.
        bool library = false;
    };

    WebRenderRemotePage(WebRenderProcess& helper, Spec spec, QObject* parent);
    ~WebRenderRemotePage() override;

    void load(const QString& html, const QUrl& baseUrl) override;
    void run(const QString& script, World world, ScriptResult result) override;
    void grab(const QRect& area, const QColor& mark, Picture done) override;
    void stop() override;
    bool isUp() const override;
    QString unavailableReason() const override;

  private:
    friend class WebRenderProcess;

    // Whether the page has its view in the helper as it runs now.
    bool present() const;
    void helperEvent(WebRenderEvent event, QDataStream& in);
    void helperEnded();

    WebRenderProcess& helper_;
    Spec spec_;
    quint32 view_ = 0;
    quint64 run_ = 0;
    bool loading_ = false;
};

// The web render helper program (kestrune-web-render), started at the first page's first load with
// the diagram library's file; its pages' messages, and the answers to their calls. A helper that
// has said and been told nothing for `idleMs` ends (its engine holds hundreds of megabytes), and
// the next load starts one.
class WebRenderProcess : public QObject {
    Q_OBJECT

  public:
    static constexpr int defaultIdleMs = 30000;

    WebRenderProcess(QString helperFile, QString libraryFile, int idleMs = defaultIdleMs,
                     QObject* parent = nullptr);
    // Ends the helper: its input closed, and killed if it lingers.
    ~WebRenderProcess() override;

    // Whether the helper ended as it started, before answering, for want of the browser engine's
    // sandbox (WebEngineSandbox): no start is tried again in this run.
    bool sandboxRefused() const { return sandboxRefused_; }

  private:
    friend class WebRenderRemotePage;
    using Answer = std::function<void(QDataStream* in)>;

    // The helper's run, started if none is: a number that changes with every start, or 0 when it
    // cannot start.
    quint64 ensureRunning();
    quint64 run() const { return run_; }
    // The running helper's engine has answered: it got past its start.
    bool answered() const { return answered_; }

    // A new view for `page`, asked of the helper as it runs now.
    quint32 addView(WebRenderRemotePage& page);
    void dropView(quint32 view);
    // A call's number; `answer` runs with the answer's fields, or with none if the helper ends first.
    quint32 addCall(Answer answer);
    void send(const QByteArray& message);
    void warnOnce(const QString& why);
    void readAnswers();
    void finished(int exitCode, QProcess::ExitStatus status);
    void ended();
    void noteTraffic();
    void endWhenIdle();
    // Lets the helper's process end by itself (its input closed), killed if it lingers.
    static void retire(QProcess& process);

    QString helperFile_;
    QString libraryFile_;
    QProcess* process_ = nullptr;
    QTimer* idle_ = nullptr;
    quint64 run_ = 0;
    quint64 runs_ = 0;
    quint32 nextId_ = 0;
    bool warned_ = false;
    bool heldForLoad_ = false;
    // The running helper has said something: its engine got past its start.
    bool answered_ = false;
    bool sandboxRefused_ = false;
    WebRenderMessageReader reader_;
    std::unordered_map<quint32, WebRenderRemotePage*> views_;
    std::unordered_map<quint32, Answer> calls_;
};

} // namespace kestrune
