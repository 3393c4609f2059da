#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <utility>

namespace kestrune::testkit {

// The desktop's file chooser portal on the session bus, answering every OpenFile with `uris` (none:
// the user cancelled). It answers as a portal may, its Response signal sent before its reply, and
// keeps the options it was asked with. With `holdNextReply`, the next call's reply is sent only when
// the call after it comes, before that call's answer.
class FakeFilePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")

  public:
    explicit FakeFilePortal(QDBusConnection bus) : bus_(std::move(bus)) {}

    QStringList uris;
    QVariantMap askedWith;
    int asked = 0;
    bool holdNextReply = false;

  public slots:
    QDBusObjectPath OpenFile(const QString&, const QString&, const QVariantMap& options,
                             const QDBusMessage& message) {
        ++asked;
        askedWith = options;
        QString sender = message.service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender +
                             QLatin1Char('/') + options.value(QStringLiteral("handle_token")).toString();
        QDBusMessage response = QDBusMessage::createSignal(
            path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        response << uint(uris.isEmpty() ? 1 : 0) << QVariantMap{{QStringLiteral("uris"), uris}};
        if (!heldReplies_.isEmpty()) {
            bus_.send(heldReplies_.takeFirst());
        }
        bus_.send(response);
        if (std::exchange(holdNextReply, false)) {
            message.setDelayedReply(true);
            heldReplies_ << message.createReply(QVariant::fromValue(QDBusObjectPath(path)));
        }
        return QDBusObjectPath(path);
    }

  private:
    QDBusConnection bus_;
    QList<QDBusMessage> heldReplies_;
};

// The fake on a connection of its own, as the portal's service.
class FilePortalOnTheBus {
  public:
    FilePortalOnTheBus()
        : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, name)), fake_(bus_) {
        registered_ = bus_.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &fake_,
                                          QDBusConnection::ExportAllSlots) &&
                      bus_.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }
    ~FilePortalOnTheBus() {
        bus_.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        bus_.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
        QDBusConnection::disconnectFromBus(name);
    }
    bool registered() const { return registered_; }
    FakeFilePortal& fake() { return fake_; }

  private:
    static inline const QString name = QStringLiteral("fake-file-portal");
    QDBusConnection bus_;
    FakeFilePortal fake_;
    bool registered_ = false;
};

} // namespace kestrune::testkit
