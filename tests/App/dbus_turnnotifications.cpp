// The end-of-turn notification over D-Bus, against a fake notification server on the private session
// bus that dbus-run-session gives this test: what Notify carries for each way a turn ends, bodies
// escaped only for a server that reads markup, one capabilities question at start-up, and silence
// when no server answers.
#include "App/DesktopTurnNotifications.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QWindow>
#include <QtTest>

using namespace kestrune;

namespace {

// Records every call the way a desktop's notification daemon would receive it.
class FakeNotificationServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

  public:
    struct Notify {
        QString appName;
        uint replacesId = 0;
        QString appIcon, summary, body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
    };

    explicit FakeNotificationServer(QStringList capabilities) : capabilities_(std::move(capabilities)) {}

    std::vector<Notify> notified;
    int capabilityQuestions = 0;
    // A server stuck before it answers what it can do (its notifications it still takes).
    bool answersCapabilities = true;

  public slots:
    QStringList GetCapabilities() {
        ++capabilityQuestions;
        if (!answersCapabilities) {
            setDelayedReply(true);
            return {};
        }
        return capabilities_;
    }
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints,
                int expireTimeout) {
        notified.push_back({appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout});
        return static_cast<uint>(notified.size());
    }

  private:
    QStringList capabilities_;
};

// The server on a connection of its own, so every call makes a real trip through the bus.
struct ServerOnBus {
    explicit ServerOnBus(QStringList capabilities)
        : connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-notification-server")),
          server(std::move(capabilities)) {
        registered = connection.registerObject("/org/freedesktop/Notifications", &server,
                                               QDBusConnection::ExportAllSlots) &&
                     connection.registerService("org.freedesktop.Notifications");
    }
    ~ServerOnBus() {
        connection.unregisterService("org.freedesktop.Notifications");
        connection.unregisterObject("/org/freedesktop/Notifications");
        QDBusConnection::disconnectFromBus("fake-notification-server");
    }
    QDBusConnection connection;
    FakeNotificationServer server;
    bool registered = false;
};

} // namespace

class TurnNotificationsTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        if (!QDBusConnection::sessionBus().isConnected()) {
            QSKIP("needs a session bus: run under dbus-run-session");
        }
    }

    void notifiesEachWayATurnEnds_data() {
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("body");
        using O = TurnNotificationService::Outcome;
        QTest::newRow("done") << int(O::completed) << "Refactored the parser cleanly. Tests pass."
                              << "Done · Fix the **parser**"
                              << "Agent finished\nRefactored the parser cleanly.";
        QTest::newRow("failed, code only")
            << int(O::failed) << "```\ntrace\n```"
            << "Failed · Fix the **parser**"
            << "Something went wrong\nThe agent hit an error. Open the session for details.";
        QTest::newRow("needs input") << int(O::needsInput) << ""
                                     << "Needs input · Fix the **parser**"
                                     << "Waiting for you\nThe agent needs your input.";
    }
    void notifiesEachWayATurnEnds() {
        QFETCH(int, outcome);
        QFETCH(QString, reply);
        QFETCH(QString, summary);
        QFETCH(QString, body);
        ServerOnBus bus({"body", "actions"});
        QVERIFY(bus.registered);
        int windowAsked = 0;
        DesktopTurnNotifications notifications(QDBusConnection::sessionBus(), [&]() -> QWindow* {
            ++windowAsked;
            return nullptr;
        });
        notifications.post("s-1", "Fix the **parser**", reply.toStdString(),
                           static_cast<TurnNotificationService::Outcome>(outcome));
        QTRY_COMPARE(bus.server.notified.size(), 1u);
        const auto& sent = bus.server.notified.front();
        QCOMPARE(sent.appName, QStringLiteral("Kestrune"));
        QCOMPARE(sent.replacesId, 0u);
        QCOMPARE(sent.appIcon, QStringLiteral("kestrune"));
        QCOMPARE(sent.summary, summary.replace("**", ""));
        QCOMPARE(sent.body, body);
        QVERIFY(sent.actions.isEmpty());
        QCOMPARE(sent.expireTimeout, -1);
        QCOMPARE(sent.hints.value("category").toString(), QStringLiteral("x-kestrune.turn"));
        QCOMPARE(sent.hints.value("desktop-entry").toString(), QStringLiteral("kestrune"));
        QCOMPARE(sent.hints.value("sound-name").toString(), QStringLiteral("message-new-instant"));
        QCOMPARE(sent.hints.value("x-kestrune-session-id").toString(), QStringLiteral("s-1"));
        QCOMPARE(sent.hints.size(), 4);
        // No window of this test is active: the main window is asked to call for attention.
        QCOMPARE(windowAsked, QGuiApplication::applicationState() == Qt::ApplicationActive ? 0 : 1);
    }

    // A server that reads markup gets the body escaped; one that does not gets it as it is. The
    // capabilities are asked once, at start-up, and not again for each post.
    void bodyIsEscapedOnlyForMarkup() {
        for (const bool markup : {true, false}) {
            ServerOnBus bus(markup ? QStringList{"body", "body-markup"} : QStringList{"body"});
            QVERIFY(bus.registered);
            DesktopTurnNotifications notifications(QDBusConnection::sessionBus(), nullptr);
            notifications.requestAuthorization();
            QTRY_COMPARE(bus.server.capabilityQuestions, 1);
            notifications.post("s-2", "<b>Title</b> & co", "Use `a < b && c > d` in the loop guard now.",
                               TurnNotificationService::Outcome::completed);
            notifications.post("s-2", "t", "ok", TurnNotificationService::Outcome::completed);
            QTRY_COMPARE(bus.server.notified.size(), 2u);
            QCOMPARE(bus.server.capabilityQuestions, 1);
            const auto& sent = bus.server.notified.front();
            QCOMPARE(sent.summary, QStringLiteral("Done · <b>Title</b> & co"));
            QCOMPARE(sent.body,
                     markup ? QStringLiteral(
                                  "Agent finished\nUse a &lt; b &amp;&amp; c &gt; d in the loop guard now.")
                            : QStringLiteral("Agent finished\nUse a < b && c > d in the loop guard now."));
        }
    }

    // A server that never says what it can do holds a turn's notification only for a bus call's short
    // deadline; the body then goes as plain text.
    void aServerThatNeverAnswersItsCapabilitiesStillGetsTheNotificationSoon() {
        ServerOnBus bus({"body", "body-markup"});
        QVERIFY(bus.registered);
        bus.server.answersCapabilities = false;
        DesktopTurnNotifications notifications(QDBusConnection::sessionBus(), nullptr);
        notifications.post("s-5", "Title", "a < b", TurnNotificationService::Outcome::completed);
        QTRY_COMPARE_WITH_TIMEOUT(bus.server.notified.size(), 1u, 15000);
        QCOMPARE(bus.server.notified.front().body, QStringLiteral("Agent finished\na < b"));
    }

    // Nobody serves notifications: posting and asking fail quietly, and nothing is logged.
    void withoutAServerPostingIsSilent() {
        QVERIFY(
            !QDBusConnection::sessionBus().interface()->isServiceRegistered("org.freedesktop.Notifications"));
        static int messages = 0;
        messages = 0;
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) { ++messages; });
        {
            DesktopTurnNotifications notifications(QDBusConnection::sessionBus(), nullptr);
            notifications.requestAuthorization();
            notifications.post("s-3", "Title", "Reply text here.", TurnNotificationService::Outcome::failed);
            QTest::qWait(300);
        }
        {
            // Gone with its call still out: the late reply reaches nobody.
            DesktopTurnNotifications notifications(QDBusConnection::sessionBus(), nullptr);
            notifications.post("s-4", "Title", "Reply.", TurnNotificationService::Outcome::completed);
        }
        QTest::qWait(300);
        qInstallMessageHandler(previous);
        QCOMPARE(messages, 0);
    }
};

QTEST_MAIN(TurnNotificationsTest)
#include "dbus_turnnotifications.moc"
