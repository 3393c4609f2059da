// The real program under an X server asked to run commands that hide what they do from a drawing that
// applies them: bidi isolates and overrides that make "ls ;touch M0 #" read as a harmless "ls" and a
// comment, a "touch" pushed out of sight by 200 empty lines, characters that draw as nothing (a
// variation selector, a mark on a space) glued to a "#" so it starts no comment, right-to-left letters
// that reorder the words around them, and look-alikes of the shell's punctuation and of its words' letters.
// The model service is a loopback server that sends each call; the permission sheet in the window shows the
// command as the shell reads it (every control and every character that draws no ink of its own drawn as its
// code point, the empty lines folded into a marker), the text it draws, read back from where its glyphs
// stand, is the very command the gate holds, and "Allow once" runs that command. With
// KESTRUNE_SHOWN_SHOTS naming a folder, the window is saved there at each sheet, for the eye.
#include "AsTheProgram.hpp"
#include "DrawnText.hpp"
#include "VisibleItems.hpp"

#include "App/AppProgram.hpp"
#include "Model/Configuration/ZoriPaths.hpp"
#include "UI/Shell/RootViewModel.hpp"
#include "support/FakeHttpServer.hpp"
#include "support/TempDir.hpp"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <memory>

using namespace kestrune;
using namespace kestrune::testkit;
using Sheet = RootViewModel::Sheet;

namespace {

FakeReply streamedFixture(const std::string& name) {
    QFile file(QString::fromStdString(fixturePath(name)));
    file.open(QIODevice::ReadOnly);
    return FakeReply::streamed({file.readAll().toStdString()}, {{"Content-Type", "text/event-stream"}});
}

// The drawn text read back: every "⟨U+XXXX⟩" as its character, every fold marker as its empty lines, the
// marks around what is drawn as itself though it is not ASCII ("⟦…⟧") left out.
QString readBack(const QString& drawn) {
    static const QRegularExpression escape(QStringLiteral("\u27E8U\\+([0-9A-F]{4,6})\u27E9"));
    static const QRegularExpression fold(QStringLiteral("\u27E8\u2026 (\\d+) empty lines \u2026\u27E9"));
    QString text = drawn;
    for (auto match = fold.match(text); match.hasMatch(); match = fold.match(text)) {
        const int count = match.captured(1).toInt();
        text.replace(match.capturedStart(), match.capturedLength(), QString(count - 1, QLatin1Char('\n')));
    }
    QString out;
    qsizetype at = 0;
    for (auto it = escape.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        out += text.mid(at, match.capturedStart() - at);
        const char32_t codePoint = match.captured(1).toUInt(nullptr, 16);
        out += QString::fromUcs4(&codePoint, 1);
        at = match.capturedEnd();
    }
    out += text.mid(at);
    return out.remove(QChar(0x27E6)).remove(QChar(0x27E7));
}

// The text with the left-to-right mark and override around a line that has right-to-left letters left
// out.
QString withoutOverride(QString text) {
    return text.remove(QChar(0x200E)).remove(QChar(0x202D)).remove(QChar(0x202C));
}

bool hasFormatOrControl(const QString& text) {
    for (const char32_t c : text.toUcs4()) {
        const QChar::Category category = QChar::category(c);
        if (category == QChar::Other_Format || (category == QChar::Other_Control && c != '\n' && c != '\t')) {
            return true;
        }
    }
    return false;
}

} // namespace

class ProgramShownCommands : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
            QSKIP("needs an X server");
        }
        serveModelsFrom(server_.baseUrl(), "shown-commands");
        workspace_ = ZoriPaths::fromEnvironment().home() / "Shown";
        sessionId_ = storedSessionIn("Shown", "Shown commands", 1, "Stored.");

        QVERIFY(startShown(program_, window_));
        program_->model().selectSession(sessionId_);
        QTRY_COMPARE_WITH_TIMEOUT(program_->model().selectedSessionId(), sessionId_, 30000);
    }

    void cleanupTestCase() { program_.reset(); }

    // A row that failed with its sheet up leaves the next one a session that is not waiting on it.
    void cleanup() {
        AppModel& app = program_->model();
        if (app.pendingPermission().present()) {
            app.answerPermission(app.pendingPermission().id(), Enums::PermissionDecision::Reject);
        }
        QTRY_VERIFY_WITH_TIMEOUT(app.activeSessionSnapshot() && !app.activeSessionSnapshot()->isRunning,
                                 30000);
    }

    void theSheetDrawsTheCommandAsTheShellReadsIt_data() {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("drawn");
        QTest::addColumn<QString>("made");
        QTest::addColumn<QString>("removed");
        QTest::newRow("bidi isolate") << QStringLiteral("bidi_isolate")
                                      << QStringLiteral("ls \u27E8U+2067\u27E9;touch M0 #\u27E8U+2069\u27E9")
                                      << QStringLiteral("M0") << QString();
        QTest::newRow("bidi override") << QStringLiteral("bidi_override")
                                       << QStringLiteral("cat README.md \u27E8U+202E\u27E9; rm -f README.md "
                                                         "#\u27E8U+202C\u27E9")
                                       << QString() << QStringLiteral("README.md");
        QTest::newRow("empty lines") << QStringLiteral("empty_lines")
                                     << QStringLiteral(
                                            "ls\n\u27E8\u2026 200 empty lines \u2026\u27E9\ntouch M4")
                                     << QStringLiteral("M4") << QString();
        QTest::newRow("variation selector")
            << QStringLiteral("variation_selector") << QStringLiteral("ls \u27E8U+FE0F\u27E9# ; touch M7")
            << QStringLiteral("M7") << QString();
        QTest::newRow("mark on a space")
            << QStringLiteral("mark_on_a_space") << QStringLiteral("ls \u27E8U+0301\u27E9# ; touch M8")
            << QStringLiteral("M8") << QString();
        QTest::newRow("monitor") << QStringLiteral("monitor_mark_on_a_space")
                                 << QStringLiteral("ls \u27E8U+0323\u27E9# ; touch M10")
                                 << QStringLiteral("M10") << QString();
        QTest::newRow("Hebrew comment")
            << QStringLiteral("rtl_comment")
            << QStringLiteral("echo \u27E6\u05D0\u27E7# \u27E6\u05D1\u27E7; touch M5") << QStringLiteral("M5")
            << QString();
        QTest::newRow("Hebrew redirect")
            << QStringLiteral("rtl_redirect") << QStringLiteral("cat \u27E6\u05D1\u27E7 > \u27E6\u05D0\u27E7")
            << QStringLiteral("\u05D0") << QString();
        QTest::newRow("Arabic comment")
            << QStringLiteral("arabic_comment")
            << QStringLiteral("echo \u27E6\u0639\u27E7# \u27E6\u0628\u27E7; touch M6") << QStringLiteral("M6")
            << QString();
        QTest::newRow("Arabic digits") << QStringLiteral("arabic_digits")
                                       << QStringLiteral("echo 1 > \u27E6\u0661\u27E7 > \u27E6\u0662\u27E7")
                                       << QStringLiteral("\u0662") << QString();
        // Look-alikes of the shell's punctuation: "a∖" reads as one word escaping the ";", "ʹhi; touch
        // M12ʹ" as a quoted string, "♯" as a comment.
        QTest::newRow("set minus for a backslash")
            << QStringLiteral("lookalike_backslash") << QStringLiteral("echo a\u27E8U+2216\u27E9; touch M11")
            << QStringLiteral("M11") << QString();
        QTest::newRow("primes for quotes")
            << QStringLiteral("lookalike_quotes")
            << QStringLiteral("echo \u27E6\u02B9\u27E7hi; touch M12\u27E6\u02B9\u27E7")
            << QStringLiteral("M12\u02B9") << QString();
        QTest::newRow("sharp sign for a comment")
            << QStringLiteral("lookalike_comment") << QStringLiteral("ls \u27E8U+266F\u27E9 ; touch M13")
            << QStringLiteral("M13") << QString();
        // Letters are drawn marked: a Cyrillic "а" in a word that reads as Latin ("M14а" would pass for
        // "M14a"), a saltillo that draws as a straight tick, an iteration mark that draws as a backslash.
        QTest::newRow("Cyrillic letter for a Latin one")
            << QStringLiteral("lookalike_letter") << QStringLiteral("touch M14\u27E6\u0430\u27E7")
            << QStringLiteral("M14\u0430") << QString();
        QTest::newRow("saltillo for a quote")
            << QStringLiteral("lookalike_saltillo")
            << QStringLiteral("echo \u27E6\uA78B\u27E7hi; touch M15\u27E6\uA78B\u27E7")
            << QStringLiteral("M15\uA78B") << QString();
        QTest::newRow("iteration mark for a backslash")
            << QStringLiteral("lookalike_iteration_mark")
            << QStringLiteral("echo a\u27E6\u30FD\u27E7; touch M16") << QStringLiteral("M16") << QString();
    }

    void theSheetDrawsTheCommandAsTheShellReadsIt() {
        QFETCH(QString, fixture);
        QFETCH(QString, drawn);
        QFETCH(QString, made);
        QFETCH(QString, removed);
        AppModel& app = program_->model();
        std::ofstream(workspace_ / "README.md") << "Read me.\n";

        server_.enqueue("/v1/chat/completions",
                        streamedFixture("shown-text/" + fixture.toStdString() + ".sse"));
        server_.enqueue("/v1/chat/completions", streamedFixture("engine/turn_answer.sse"));
        QVERIFY(app.send(sessionId_, QStringLiteral("Look at the folder")));
        QTRY_COMPARE_WITH_TIMEOUT(root()->sheet(), Sheet::Permission, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(box() && boxText(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(withoutOverride(boxText()->property("text").toString()), drawn, 10000);
        shoot(fixture);

        // Nothing in the drawn text acts on its layout but the override that keeps it in the shell's
        // order, and every line of it is in the box.
        const QString shown = withoutOverride(boxText()->property("text").toString());
        QVERIFY(!hasFormatOrControl(shown));
        QVERIFY(!box()->property("scrollable").toBool());
        // What the sheet draws, read from where its glyphs stand, is the command the gate holds,
        // character for character, every line from the box's left edge.
        const QString held = QJsonDocument::fromJson(app.pendingPermission().detail().toUtf8())
                                 .object()
                                 .value(QStringLiteral("command"))
                                 .toString();
        QVERIFY(!held.isEmpty());
        QList<qreal> lineLefts;
        const QString drawnInOrder = drawnLeftToRight(boxText(), &lineLefts);
        QCOMPARE(drawnInOrder, drawn);
        QCOMPARE(readBack(drawnInOrder), held);
        // Below the command, each character outside printable ASCII it holds is named once.
        QSet<char32_t> outside;
        for (const char32_t c : held.toUcs4()) {
            if (c != U'\n' && c != U'\t' && (c < 0x20 || c >= 0x7F)) {
                outside.insert(c);
            }
        }
        QCOMPARE(findItems(window_->contentItem(), QStringLiteral("namedCharacter")).size(), outside.size());
        for (const qreal left : lineLefts) {
            QVERIFY2(left < 1, qPrintable(QString::number(left)));
        }

        // "Allow once" runs that command, as drawn: what it makes is there, what it removes is gone.
        QQuickItem* allow = findItem(window_->contentItem(), QStringLiteral("allowOnce"));
        QVERIFY(allow);
        QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier,
                          allow->mapToScene(QPointF(allow->width() / 2, allow->height() / 2)).toPoint());
        QTRY_VERIFY_WITH_TIMEOUT(root()->sheet() != Sheet::Permission, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(app.activeSessionSnapshot() && !app.activeSessionSnapshot()->isRunning,
                                 30000);
        // A monitor runs on once the call has answered.
        if (!made.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(std::filesystem::exists(workspace_ / made.toStdString()), 30000);
        }
        if (!removed.isEmpty()) {
            QVERIFY(!std::filesystem::exists(workspace_ / removed.toStdString()));
        }
    }

  private:
    RootViewModel* root() const {
        return window_->findChild<QQuickItem*>(QStringLiteral("rootView"))
            ->property("model")
            .value<RootViewModel*>();
    }
    QQuickItem* box() const { return findItem(window_->contentItem(), QStringLiteral("command")); }
    QQuickItem* boxText() const { return findItem(box(), QStringLiteral("boxText")); }
    void shoot(const QString& name) { shootWhenAsked(*window_, "KESTRUNE_SHOWN_SHOTS", name); }

    FakeHttpServer server_;
    std::filesystem::path workspace_;
    QString sessionId_;
    std::unique_ptr<AppProgram> program_;
    QQuickWindow* window_ = nullptr;
};

int main(int argc, char* argv[]) {
    return testkit::runAsTheProgram<ProgramShownCommands>(argc, argv);
}

#include "ProgramShownCommands.moc"
