#pragma once

// A page for render jobs without a browser engine: it records what the job asks, answers as
// scripted, and leaves the rest to the test (signals emitted by hand, answers held back).
#include "UI/Shared/MediaPreview/WebRendererPage.hpp"

#include <QColor>
#include <QList>
#include <QTimer>

#include <optional>

namespace kestrune::testkit {

class ScriptedWebPage : public WebRendererPage {
  public:
    struct Call {
        QString script;
        World world;
        ScriptResult result;
    };

    using WebRendererPage::WebRendererPage;

    // Answers the page gives by itself, each a turn of the event loop later.
    bool autoLoad = true;
    // The title a render call brings; none to keep the job waiting.
    std::optional<QString> titleAfterRender = QStringLiteral("MERMAID_READY");
    QVariant measurement = QStringLiteral(R"({"w":100,"h":50})");
    QColor fill = Qt::green;
    // Whether a mark script announces its mark, and how many grabs after that still find a frame
    // made before it (the view not yet showing the mark).
    bool announcesMarks = true;
    // Whether whatever draws the page is up (cameUp is emitted by hand).
    bool up = true;
    int framesBeforeTheMark = 0;

    QList<QString> loads;
    QList<Call> calls;
    QList<QRect> grabs;
    // The titles the mark scripts announced, in order.
    QStringList shownTitles;
    int stops = 0;

    void load(const QString& html, const QUrl&) override {
        loads << html;
        if (autoLoad)
            QTimer::singleShot(0, this, [this] { emit loadFinished(true); });
    }

    void run(const QString& script, World world, ScriptResult result) override {
        calls << Call{script, world, result};
        if (script.startsWith(QLatin1String("kestruneRender("))) {
            if (titleAfterRender)
                QTimer::singleShot(0, this, [this, title = *titleAfterRender] { emit titleChanged(title); });
        } else if (const qsizetype at = script.indexOf(QLatin1String("KESTRUNE_SHOWN ")); at >= 0) {
            const QString title = script.mid(at, script.indexOf(QLatin1Char('\''), at) - at);
            shownTitles << title;
            if (announcesMarks)
                QTimer::singleShot(0, this, [this, title] { emit titleChanged(title); });
            QTimer::singleShot(0, this, [result] { result({}); });
        } else if (script.contains(QLatin1String("getBoundingClientRect"))) {
            QTimer::singleShot(0, this, [result, measured = measurement] { result(measured); });
        } else {
            QTimer::singleShot(0, this, [result] { result({}); });
        }
    }

    void grab(const QRect& area, const QColor&, Picture done) override {
        grabs << area;
        if (!fill.isValid() || framesBeforeTheMark-- > 0) {
            done({});
            return;
        }
        QImage picture(area.size(), QImage::Format_ARGB32_Premultiplied);
        picture.fill(fill);
        done(picture);
    }

    void stop() override { ++stops; }
    bool isUp() const override { return up; }

    int renderCalls() const {
        int count = 0;
        for (const Call& call : calls)
            count += call.script.startsWith(QLatin1String("kestruneRender(")) ? 1 : 0;
        return count;
    }
    QStringList scripts() const {
        QStringList all;
        for (const Call& call : calls)
            all << call.script;
        return all;
    }
};

} // namespace kestrune::testkit
