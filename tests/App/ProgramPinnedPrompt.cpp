// The pinned prompt above the scrollback in the real program's window under an X server, asked of a
// loopback model server: the bar shows the last prompt whose card's top lies above the list's
// visible top, and nothing while that card is in view. What the bar should read is worked out from
// the rows as the real list lays them out (a row the list has not made lies beyond its cache, above
// the made rows or below them) and compared with the header the window shows: after one prompt, at
// the end of an answer with the next prompt below it (reached with the real wheel), while an answer
// streams and grows, after the program starts again, and with a prompt's card just below and just
// above the list's top. With KESTRUNE_PINNED_SHOTS naming a folder, the window is saved there at
// each case, light and dark, at 1280x840 and 800x600.
#include "AsTheProgram.hpp"
#include "RealKeys.hpp"

#include "App/AppProgram.hpp"
#include "Model/Configuration/ZoriPaths.hpp"
#include "UI/Session/Screen/ComposerBarModel.hpp"
#include "UI/Session/Screen/FoldedScrollbackModel.hpp"
#include "UI/Session/Screen/SessionScreenModel.hpp"
#include "support/ChatStreamReplies.hpp"
#include "support/FakeHttpServer.hpp"
#include "support/StoredSession.hpp"

#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <functional>
#include <memory>

using namespace kestrune;
using namespace kestrune::testkit;
using namespace std::chrono_literals;

namespace {

constexpr int rounds = 10;

QString roundPrompt(int round) {
    return QStringLiteral("Show me the figures, round %1").arg(round);
}

} // namespace

class ProgramPinnedPrompt : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
            QSKIP("needs an X server");
        }
        serveModelsFrom(server_.baseUrl(), "pinned-prompt");
        hello_ = storedSessionIn("Hello", "Hello", 0, "");
        figures_ = storedSessionIn("Figures", "Figures", rounds, answerOfLines(2000));
        startProgram();
    }

    void cleanupTestCase() { program_.reset(); }

    // One prompt sent: its card is in view under the list's top, so no bar, while the answer is
    // awaited and once it has come.
    void onePromptInViewPinsNothing() {
        select(hello_, false);
        const auto gate = std::make_shared<FakeGate>();
        FakeReply reply = answerReply("Hello! What shall we look at?");
        reply.hold = gate;
        server_.enqueue("/v1/chat/completions", std::move(reply));
        sendFromTheComposer(QStringLiteral("say hello"));
        QTRY_VERIFY_WITH_TIMEOUT(program_->model().activeSessionSnapshot()->isRunning, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(promptTop(QStringLiteral("say hello")) >= 0, 10000);
        settle();
        QCOMPARE(bar(), QString());
        QCOMPARE(bar(), expectedBar());

        gate->release();
        waitForTheTurnToEnd();
        settle();
        QVERIFY(promptTop(QStringLiteral("say hello")) >= 0);
        QCOMPARE(bar(), QString());
        QCOMPARE(bar(), expectedBar());
        shoot(QStringLiteral("one-prompt"), [] {});
    }

    // The end of answer five on screen with prompt six's card below it: prompt five is pinned, reached
    // with the real wheel from the end as the user reads back, and placed there; prompt six is pinned
    // only once its card's top has passed the list's top.
    void theEndOfAnAnswerPinsItsOwnPrompt() {
        select(figures_);
        wheelUpToTheEndOfAnswerFive();
        QCOMPARE(bar(), roundPrompt(5));
        QCOMPARE(bar(), expectedBar());
        showTheEndOfAnswerFive();
        QCOMPARE(bar(), roundPrompt(5));
        QCOMPARE(bar(), expectedBar());
        sweepAcrossThePromptsTop(roundPrompt(6));
        shoot(QStringLiteral("end-of-answer-five"), [this] {
            showTheEndOfAnswerFive();
            QCOMPARE(bar(), roundPrompt(5));
        });
    }

    // An answer streaming below its prompt: the prompt is not pinned while its card is in view, and
    // is once the growing answer has pushed its top past the list's top.
    void aStreamingAnswerPinsItsPromptOnceItsTopHasPassed() {
        select(figures_);
        const QString prompt = QStringLiteral("Write the long report");
        std::vector<std::string> pieces;
        for (int line = 1; line <= 80; ++line) {
            pieces.push_back("Line " + std::to_string(line) +
                             " of the report, with a few words to wrap.\n\n");
        }
        server_.enqueue("/v1/chat/completions", openAnswerStream(pieces, 40ms));
        sendFromTheComposer(prompt);
        QTRY_VERIFY_WITH_TIMEOUT(promptTop(prompt) > -1e9, 10000);

        int seenInView = 0;
        QQuickItem* list = scrollback();
        for (int step = 0; step < 2000; ++step) {
            QTest::qWait(20);
            const double top = promptTop(prompt);
            if (top >= 0 && top < list->height()) {
                ++seenInView;
                QVERIFY2(bar() != prompt,
                         qPrintable(QStringLiteral("pinned at %1 px below the top").arg(top)));
            }
            if (top < -list->height()) {
                break;
            }
        }
        QVERIFY(seenInView > 0);
        QTRY_COMPARE_WITH_TIMEOUT(bar(), prompt, 10000);
        QCOMPARE(bar(), expectedBar());

        program_->model().cancelTurn();
        waitForTheTurnToEnd();
        settle();
        QCOMPARE(bar(), expectedBar());
    }

    // The program started again opens each session at its end: the bar is the prompt the rows give,
    // never one whose card is in view.
    void aRestartedProgramPinsNoPromptInView() {
        program_.reset();
        window_ = nullptr;
        startProgram();
        for (const QString& id : {figures_, hello_}) {
            select(id);
            settle();
            QCOMPARE(bar(), expectedBar());
            QVERIFY2(bar().isEmpty() || !cardInView(bar()), qPrintable(bar()));
        }
        QCOMPARE(bar(), QString()); // the "say hello" card is in view
        select(figures_);
        sweepAcrossThePromptsTop(roundPrompt(0));
        select(hello_);
        shoot(QStringLiteral("restarted-one-prompt"), [] {});
        select(figures_);
        shoot(QStringLiteral("restarted-at-the-end"), [this] {
            screen()->userNudged();
            QMetaObject::invokeMethod(scrollback(), "positionViewAtEnd");
        });
    }

  private:
    void startProgram() { QVERIFY(startShown(program_, window_, QSize(1280, 840))); }

    SessionScreenModel* screen() const {
        auto* item = window_->findChild<QQuickItem*>(QStringLiteral("sessionScreen"));
        return item ? item->property("screen").value<SessionScreenModel*>() : nullptr;
    }

    QQuickItem* scrollback() const {
        return window_->findChild<QQuickItem*>(QStringLiteral("scrollbackList"));
    }

    // Lets the window lay out and draw what changed: a few frames and the queued work they start.
    void settle(int ms = 300) { QTest::qWait(ms); }

    // Opens the session; one with cards once its rows show.
    void select(const QString& id, bool hasCards = true) {
        program_->model().selectSession(id);
        QTRY_VERIFY_WITH_TIMEOUT(program_->model().activeSessionSnapshot() &&
                                     program_->model().activeSessionSnapshot()->summary.info.id ==
                                         id.toStdString(),
                                 20000);
        if (hasCards) {
            QTRY_VERIFY_WITH_TIMEOUT(
                screen() && screen()->folded()->rowCount() > 0 && scrollback()->isVisible(), 20000);
        }
        settle();
    }

    // Sent as Return in the composer sends it: the list goes back to its end and follows the answer.
    void sendFromTheComposer(const QString& text) {
        screen()->setDraft(text);
        screen()->composer()->submit(Enums::SubmitMode::Auto);
    }

    void waitForTheTurnToEnd() {
        QTRY_VERIFY_WITH_TIMEOUT(program_->model().activeSessionSnapshot() &&
                                     !program_->model().activeSessionSnapshot()->isRunning,
                                 30000);
    }

    // What the window's bar reads: the header's text while it shows, else nothing.
    QString bar() const {
        auto* header = window_->findChild<QQuickItem*>(QStringLiteral("pinnedPromptHeader"));
        return header && header->isVisible() ? header->property("text").toString() : QString();
    }

    QQuickItem* rowItem(int row) const {
        QQuickItem* item = nullptr;
        QMetaObject::invokeMethod(scrollback(), "itemAtIndex", Q_RETURN_ARG(QQuickItem*, item),
                                  Q_ARG(int, row));
        return item;
    }

    // A row's card top measured from the list's visible top (negative above it); none when the list
    // has not made the row.
    std::optional<double> cardTop(int row) const {
        QQuickItem* item = rowItem(row);
        if (item == nullptr) {
            return std::nullopt;
        }
        return item->y() + item->property("spacingBefore").toDouble() -
               scrollback()->property("contentY").toDouble();
    }

    int role(const char* name) const { return screen()->folded()->roleNames().key(name, -1); }
    QString rowData(int row, const char* name) const {
        return screen()->folded()->index(row, 0).data(role(name)).toString();
    }
    bool isPrompt(int row) const {
        return rowData(row, "kind") == QLatin1String("user") &&
               !screen()->folded()->index(row, 0).data(role("isGroup")).toBool();
    }
    int promptRow(const QString& text) const {
        for (int row = 0; row < screen()->folded()->rowCount(); ++row) {
            if (isPrompt(row) && rowData(row, "body") == text) {
                return row;
            }
        }
        return -1;
    }
    // The prompt's card top from the list's top; far below when its row is not made or not there.
    double promptTop(const QString& text) const {
        const int row = promptRow(text);
        return row < 0 ? -2e9 : cardTop(row).value_or(2e9);
    }

    // Whether some of the prompt's card lies inside the list's visible area.
    bool cardInView(const QString& text) const {
        const int row = promptRow(text);
        const std::optional<double> top = row < 0 ? std::nullopt : cardTop(row);
        return top && *top + rowItem(row)->height() > 0 && *top < scrollback()->height();
    }

    // What the bar should read, from the rows as laid out: the last prompt whose card's top lies above
    // the visible top. A row the list has not made lies beyond its cache: above when it comes before
    // the first made row.
    QString expectedBar() const {
        const int count = screen()->folded()->rowCount();
        int firstMade = count;
        for (int row = 0; row < count; ++row) {
            if (rowItem(row) != nullptr) {
                firstMade = row;
                break;
            }
        }
        QString pinned;
        for (int row = 0; row < count; ++row) {
            if (!isPrompt(row)) {
                continue;
            }
            const std::optional<double> top = cardTop(row);
            if (top ? *top < 0 : row < firstMade) {
                pinned = rowData(row, "body");
            }
        }
        return pinned;
    }

    // Scrolled by the user so that answer five ends 60% down the list, prompt six's card below it. The
    // list's own scrolls after a switch or a resize can take it back to the end: it is placed again
    // until it stays.
    void showTheEndOfAnswerFive() {
        const int six = promptRow(roundPrompt(6));
        QVERIFY(six > 0);
        const int answer = six - 1;
        QCOMPARE(rowData(answer, "kind"), QStringLiteral("assistant"));
        QQuickItem* list = scrollback();
        const auto placed = [&] {
            const std::optional<double> sixTop = cardTop(six);
            return sixTop && *sixTop > 0 && *sixTop < list->height() && promptTop(roundPrompt(5)) < 0;
        };
        for (int attempt = 0; attempt < 20; ++attempt) {
            screen()->userNudged();
            QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, answer),
                                      Q_ARG(int, 2 /* End */));
            settle(150);
            list->setProperty("contentY", list->property("contentY").toDouble() + list->height() * 0.4);
            settle();
            if (placed()) {
                settle(); // stays put
                if (placed()) {
                    break;
                }
            }
        }
        QVERIFY(placed());
    }

    // With the real wheel from the list's end, a notch at a time, until prompt six's card lies in the
    // lower half of the list, the end of answer five above it.
    void wheelUpToTheEndOfAnswerFive() {
        QQuickItem* list = scrollback();
        screen()->lockToLatest();
        settle();
        const QPointF centre = list->mapToScene(QPointF(list->width() / 2, list->height() / 2));
        QVERIFY(xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"),
                         QString::number(window_->winId()), QString::number(qRound(centre.x())),
                         QString::number(qRound(centre.y()))}));
        const int six = promptRow(roundPrompt(6));
        const auto inLowerHalf = [&] {
            const std::optional<double> top = cardTop(six);
            return top && *top > list->height() / 2 && *top < list->height();
        };
        for (int notch = 0; notch < 400 && !inLowerHalf(); ++notch) {
            QVERIFY(xdotool({QStringLiteral("click"), QStringLiteral("4")}));
            settle(80);
        }
        QVERIFY(inLowerHalf());
        settle();
        QVERIFY(inLowerHalf());
        QVERIFY(promptTop(roundPrompt(5)) < 0 || !rowItem(promptRow(roundPrompt(5))));
    }

    // The prompt's card set at a few distances below and above the list's top, as a drag leaves it:
    // pinned only once its top has passed, never while its card is wholly in view.
    void sweepAcrossThePromptsTop(const QString& text) {
        QQuickItem* list = scrollback();
        const int row = promptRow(text);
        QVERIFY(row >= 0);
        // The list's own scrolls after a switch can take it back to the end: brought into view
        // again until it stays.
        for (int attempt = 0; attempt < 20; ++attempt) {
            screen()->userNudged();
            QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, row),
                                      Q_ARG(int, 1 /* Center */));
            settle();
            if (cardTop(row)) {
                settle();
                if (cardTop(row)) {
                    break;
                }
            }
        }
        for (const double below : {15.0, 11.0, 6.0, 1.0, 0.0, -1.0, -6.0}) {
            const std::optional<double> top = cardTop(row);
            QVERIFY(top);
            screen()->userNudged();
            list->setProperty("contentY", list->property("contentY").toDouble() + *top - below);
            settle();
            QCOMPARE(bar(), expectedBar());
            if (below >= 0) {
                QVERIFY2(bar() != text, qPrintable(QStringLiteral("pinned %1 px below the top").arg(below)));
            } else {
                QCOMPARE(bar(), text);
            }
            // And the pinning moved no row.
            QVERIFY2(qAbs(cardTop(row).value_or(1e9) - below) < 0.5, qPrintable(QString::number(below)));
        }
    }

    // The window at both sizes, light and dark, each after `place` has set the case up again; at
    // each the bar reads what the rows give.
    void shoot(const QString& scene, const std::function<void()>& place) {
        const QString folder = qEnvironmentVariable("KESTRUNE_PINNED_SHOTS");
        if (folder.isEmpty()) {
            return;
        }
        AppModel& model = program_->model();
        for (const QSize size : {QSize(1280, 840), QSize(800, 600)}) {
            window_->resize(size);
            settle();
            place();
            for (const auto scheme : {Enums::Appearance::Light, Enums::Appearance::Dark}) {
                model.setAppearance(scheme);
                settle(600);
                QCOMPARE(bar(), expectedBar());
                const QString name =
                    QStringLiteral("%1/%2-%3-%4.png")
                        .arg(folder, scene, scheme == Enums::Appearance::Light ? "light" : "dark")
                        .arg(size.width());
                QVERIFY(window_->grabWindow().save(name));
            }
        }
        window_->resize(1280, 840);
        model.setAppearance(Enums::Appearance::Light);
        settle();
    }

    FakeHttpServer server_;
    QString hello_;
    QString figures_;
    std::unique_ptr<AppProgram> program_;
    QQuickWindow* window_ = nullptr;
};

int main(int argc, char* argv[]) {
    return testkit::runAsTheProgram<ProgramPinnedPrompt>(argc, argv);
}

#include "ProgramPinnedPrompt.moc"
