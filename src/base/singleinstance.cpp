#include "base/singleinstance.h"
#include "base/logging.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

// The program's own interface on the session bus: Open(addresses) from a later start. Calls
// arrive on the GUI thread from Qt's event loop; the answer goes back at once and the addresses
// are handed on from the event loop, so the later start is not kept waiting while a stream opens.
class SingleInstanceAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.lumraradio.LumraRadio")
public:
    explicit SingleInstanceAdaptor(SingleInstance* instance)
        : QDBusAbstractAdaptor(instance)
        , m_instance(instance) {}

public slots:
    void Open(const QStringList& addresses) {
        QStringList taken;
        for (const QString& address : addresses) {
            if (taken.size() == SingleInstance::MostAddresses)
                break;
            if (!address.isEmpty() && address.size() <= SingleInstance::LongestAddress)
                taken << address;
        }
        QTimer::singleShot(0, m_instance,
                           [instance = m_instance, taken] { instance->takeHandOver(taken); });
    }

private:
    SingleInstance* m_instance;
};

SingleInstance::SingleInstance(QObject* parent)
    : QObject(parent) {
    new SingleInstanceAdaptor(this); // owned by this object
}

SingleInstance::~SingleInstance() {
    if (m_registered) {
        m_bus.unregisterObject(QString::fromLatin1(ObjectPath));
        m_bus.unregisterService(QString::fromLatin1(ServiceName));
    }
}

SingleInstance::Claim SingleInstance::claim(QDBusConnection bus, const QStringList& addresses) {
    if (!bus.isConnected() || !bus.interface()) {
        qCDebug(lcApp) << "no session bus: this start runs on its own";
        return Claim::Alone;
    }
    const QString service = QString::fromLatin1(ServiceName);
    const QString path = QString::fromLatin1(ObjectPath);
    // The object first, so that a later start that finds the name finds the object as well.
    if (bus.registerObject(path, this,
                           QDBusConnection::ExportAllSlots | QDBusConnection::ExportAdaptors)) {
        const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
            bus.interface()->registerService(service, QDBusConnectionInterface::DontQueueService,
                                             QDBusConnectionInterface::DontAllowReplacement);
        if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
            m_bus = bus;
            m_registered = true;
            qCDebug(lcApp) << "this start is the desktop session's copy";
            return Claim::First;
        }
        bus.unregisterObject(path);
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, path, QString::fromLatin1(Interface), QStringLiteral("Open"));
    call << addresses;
    const QDBusMessage answer = bus.call(call, QDBus::Block, HandOverTimeoutMs);
    if (answer.type() == QDBusMessage::ReplyMessage) {
        qCDebug(lcApp) << "handed over to the copy that runs:" << addresses.size() << "addresses";
        return Claim::HandedOver;
    }
    qCWarning(lcApp) << "the copy that runs did not take the hand-over:" << answer.errorMessage();
    return Claim::Alone;
}

void SingleInstance::takeHandOver(const QStringList& addresses) {
    qCDebug(lcApp) << "a later start handed over" << addresses.size() << "addresses";
    emit openRequested(addresses);
}

QString SingleInstance::addressOfArgument(const QString& argument) {
    const QString text = argument.trimmed();
    if (text.isEmpty() || text.size() > LongestAddress)
        return QString();
    const QUrl url(text, QUrl::TolerantMode);
    // "C:" or a bare name has no scheme of two letters or more followed by "//" or ":".
    if (url.isValid() && url.scheme().size() > 1 && !url.isLocalFile())
        return text;
    const QString path = url.isLocalFile() ? url.toLocalFile() : text;
    const QString address = QUrl::fromLocalFile(QFileInfo(QDir::current(), path).absoluteFilePath())
                                .toString(QUrl::FullyEncoded);
    return address.size() > LongestAddress ? QString() : address;
}

#include "singleinstance.moc"
