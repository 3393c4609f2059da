// The desktop's colour scheme against a fake settings portal on the private session bus that
// dbus-run-session gives this test: its answer is taken, and one that comes after the read's
// deadline is not waited for.
#include "App/DesktopColorScheme.hpp"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QtTest>

#include <optional>

using namespace kestrune;
using namespace std::chrono_literals;

namespace {

// The settings portal, answering "color-scheme" reads with `value` at once or only when told.
class FakeSettingsPortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

  public:
    uint value = 1;
    bool answersAtOnce = true;
    int reads = 0;

    void answerHeldRead() {
        if (held_) {
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-portal")
                .send(held_->createReply(
                    QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(value))))));
            held_.reset();
        }
    }

  public slots:
    QDBusVariant Read(const QString&, const QString&) {
        ++reads;
        if (!answersAtOnce) {
            setDelayedReply(true);
            held_ = message();
            return {};
        }
        return QDBusVariant(QVariant::fromValue(QDBusVariant(value)));
    }

  private:
    std::optional<QDBusMessage> held_;
};

struct PortalOnBus {
    PortalOnBus() : connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-portal")) {
        registered = connection.registerObject("/org/freedesktop/portal/desktop", &portal,
                                               QDBusConnection::ExportAllSlots) &&
                     connection.registerService("org.freedesktop.portal.Desktop");
    }
    ~PortalOnBus() {
        connection.unregisterService("org.freedesktop.portal.Desktop");
        connection.unregisterObject("/org/freedesktop/portal/desktop");
        QDBusConnection::disconnectFromBus("fake-portal");
    }
    QDBusConnection connection;
    FakeSettingsPortal portal;
    bool registered = false;
};

} // namespace

class DesktopColorSchemeTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        if (!QDBusConnection::sessionBus().isConnected()) {
            QSKIP("needs a session bus: run under dbus-run-session");
        }
    }

    void thePortalsAnswerIsTaken() {
        PortalOnBus bus;
        QVERIFY(bus.registered);
        for (const auto& [value, scheme] :
             {std::pair(1u, Enums::ColorScheme::Dark), std::pair(2u, Enums::ColorScheme::Light)}) {
            bus.portal.value = value;
            DesktopColorScheme desktop;
            QTRY_COMPARE(desktop.current(), scheme);
        }
    }

    // A portal that holds the read past its deadline: the read gives up, and the answer it sends
    // afterwards reaches nobody.
    void anAnswerAfterTheDeadlineIsNotWaitedFor() {
        PortalOnBus bus;
        QVERIFY(bus.registered);
        bus.portal.answersAtOnce = false;
        bus.portal.value = DesktopColorScheme::fromPalette() == Enums::ColorScheme::Dark ? 2u : 1u;
        DesktopColorScheme desktop(nullptr, 100ms);
        QTRY_COMPARE(bus.portal.reads, 1);
        QTest::qWait(400);
        bus.portal.answerHeldRead();
        QTest::qWait(300);
        QCOMPARE(desktop.current(), DesktopColorScheme::fromPalette());
    }
};

QTEST_MAIN(DesktopColorSchemeTest)
#include "dbus_desktopcolorscheme.moc"
