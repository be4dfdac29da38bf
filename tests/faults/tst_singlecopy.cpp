// One copy of the real program per desktop session, on an X server and a private session bus of
// the test's own, against a real Icecast: a later start hands its stream link or playlist file
// to the copy that runs and ends (one process, one stream), the copy plays it and raises its
// window; the desktop's OpenUri plays the same way and says what it takes, as the desktop entry
// does; without a session bus every start runs on its own, as before.

#include "childprocess.h"
#include "serverprocess.h"
#include "sessionbus.h"
#include "streamserver.h"
#include "virtualdisplay.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

const QString Mpris = QStringLiteral("org.mpris.MediaPlayer2.lumraradio");
const QString MprisPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString Root = QStringLiteral("org.mpris.MediaPlayer2");
const QString Player = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString Own = QStringLiteral("org.lumraradio.LumraRadio");
// The tests follow the program through its log text. This line and the others they look for must
// keep their wording in step with the program, and environment() turns on the lumra.app debug
// category.
const QByteArray WindowShown = "lumra.app: window shown";

// Succeeds only when the whole content was accepted, so a short write counts as a failure too. An
// existing file is truncated.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// One copy, m_first, is started in initTestCase() and serves the test functions that follow, which
// Qt Test runs in the order of their declaration. Playback state and log output therefore carry
// over from one function or data row to the next, and each has to set its own starting point.
class TestSingleCopy : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void laterStartHandsOver_data();
    void laterStartHandsOver();
    void openUriPlays();
    void saysWhatItTakes();
    void withoutSessionBusEachStartRunsAlone();

private:
    QHash<QString, QString> environment(const QString& busAddress) const;
    QVariant property(const QString& interface, const QString& name);
    QString playingLink();

    // Members are destroyed in reverse order, so the running program goes first, and the servers,
    // directories, display and bus it depends on go after it.
    SessionBus m_bus;
    VirtualDisplay m_display;
    StreamServer m_streams;
    QTemporaryDir m_served;
    QTemporaryDir m_home;
    ServerProcess m_server;
    ChildProcess m_first;
};

// Builds the environment for a started copy. The list server and the display must already be
// running, since their address and name are read here. The bus address is a parameter so that a
// test can pass one where no bus answers.
QHash<QString, QString> TestSingleCopy::environment(const QString& busAddress) const {
    QHash<QString, QString> env = {
        {QStringLiteral("TEMP"), m_home.filePath(QStringLiteral("temp"))},
        {QStringLiteral("LUMRA_LIST_SERVER"), m_server.url()},
        {QStringLiteral("LUMRA_HOME_PAGE"), m_server.url()},
        {QStringLiteral("LUMRA_MESSAGE_BOX_ECHO"), QStringLiteral("1")},
        {QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("lumra.app.debug=true")},
        {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")},
        {QStringLiteral("DISPLAY"), m_display.display()},
        {QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress},
    };
    // Inserting a whole hash replaces keys that are already there, so these two sets win over the
    // entries above.
    env.insert(ownHomeEnvironment(m_home));
    env.insert(noProxyEnvironment());
    return env;
}

// Reads one property of the running copy over the bus, blocking for at most 10 seconds. An error
// reply or a timeout gives an invalid QVariant, which turns into an empty string or list, so
// polling callers see a mismatch and try again.
QVariant TestSingleCopy::property(const QString& interface, const QString& name) {
    QDBusMessage get = QDBusMessage::createMethodCall(
        Mpris, MprisPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << interface << name;
    const QDBusMessage answer = QDBusConnection::sessionBus().call(get, QDBus::Block, 10000);
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty())
        return QVariant();
    // Properties.Get wraps its result in a D-Bus variant, so the value has to be unwrapped once
    // more.
    return answer.arguments().first().value<QDBusVariant>().variant();
}

// Gives the link only while the status is Playing. A link still present in the metadata of a
// stopped player thus reads as empty and cannot pass for playback.
QString TestSingleCopy::playingLink() {
    if (property(Player, QStringLiteral("PlaybackStatus")).toString() != QLatin1String("Playing"))
        return QString();
    const QVariant metadata = property(Player, QStringLiteral("Metadata"));
    // The metadata map arrives still marshalled inside the variant, and qdbus_cast unpacks it into
    // a QVariantMap.
    return qdbus_cast<QVariantMap>(metadata).value(QStringLiteral("xesam:url")).toString();
}

// The order matters: the station list needs the stream server's links, and environment() needs the
// list server, the bus and the display.
void TestSingleCopy::initTestCase() {
    QVERIFY(QFile::exists(QStringLiteral(LUMRA_PROGRAM)));
    QVERIFY(m_served.isValid() && m_home.isValid());
    QVERIFY(QDir().mkpath(m_home.filePath(QStringLiteral("temp"))));
    QVERIFY2(m_streams.start({QStringLiteral("a.mp3:mp3:64"), QStringLiteral("b.mp3:mp3:64"),
                              QStringLiteral("c.mp3:mp3:64")}),
             qPrintable(m_streams.error()));
    QVERIFY(writeFile(m_served.filePath(QStringLiteral("lista.txt")),
                      "[INFO]\nVerzija=v1.1\n[BiH]\nRadio 1=" +
                          m_streams.url(QStringLiteral("a.mp3")).toUtf8() + "\n"));
    QVERIFY2(m_server.start(m_served.path()), qPrintable(m_server.error()));
    QVERIFY2(m_bus.start(), qPrintable(m_bus.error()));
    QVERIFY2(m_display.start(), qPrintable(m_display.error()));
    QVERIFY(m_first.start(QStringLiteral(LUMRA_PROGRAM), {}, environment(m_bus.address())));
    QVERIFY2(m_first.waitForOutput(WindowShown, 60000),
             qPrintable(QString::fromUtf8(m_first.output().right(2000))));
    // The window line in the log does not prove that the bus name is taken yet, so this polls for
    // it. The program's own name is then checked once without waiting, so it must be registered by
    // the time the MPRIS name is.
    QVERIFY(QTest::qWaitFor(
        [] { return QDBusConnection::sessionBus().interface()->isServiceRegistered(Mpris); },
        10000));
    QVERIFY(QDBusConnection::sessionBus().interface()->isServiceRegistered(Own));
}

// A copy that has already ended is left alone here. Otherwise it must end within 15 seconds of
// SIGTERM, and its output from the whole run is searched for signs of a crash.
void TestSingleCopy::cleanupTestCase() {
    if (!m_first.isRunning())
        return;
    m_first.signal(SIGTERM);
    QVERIFY(m_first.waitForFinished(15000));
    QVERIFY2(!outputShowsCrash(m_first.output()), m_first.output().right(4000).constData());
}

void TestSingleCopy::laterStartHandsOver_data() {
    QTest::addColumn<QString>("file");       // a playlist file written for the row, or none
    QTest::addColumn<QByteArray>("content"); // %1 is the stream server's base
    QTest::addColumn<QString>("argument");   // %1 is the stream server's base, %2 the file
    QTest::addColumn<QString>("plays");      // the mount that plays after; empty: none
    QTest::addColumn<QByteArray>("message"); // what the copy that runs tells the listener

    // Nothing separates %1 from the mount name, so the base must bring its own trailing slash.
    QTest::newRow("stream link") << QString() << QByteArray() << "%1b.mp3"
                                 << "b.mp3" << QByteArray();
    QTest::newRow("pls file") << "x.pls"
                              << QByteArray("[playlist]\nFile1=%1c.mp3\nNumberOfEntries=1\n")
                              << "%2"
                              << "c.mp3" << QByteArray();
    QTest::newRow("m3u file, file link")
        << "y.m3u" << QByteArray("#EXTM3U\n#EXTINF:-1,Y\n%1a.mp3\n") << "file://%2"
        << "a.mp3" << QByteArray();
    QTest::newRow("not a playlist")
        << "z.pls" << QByteArray("no playlist here\n") << "%2" << QString()
        << QByteArray("Datoteka z.pls nema adresu stanice.");
    // With a single slash the link has the http scheme but no host, only the path /etc/passwd. It
    // holds no placeholder and reaches the program unchanged.
    QTest::newRow("local file as link") << QString() << QByteArray() << "http:/etc/passwd"
                                        << QString() << QByteArray("nije adresa stanice");
}

void TestSingleCopy::laterStartHandsOver() {
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    QFETCH(QString, argument);
    QFETCH(QString, plays);
    QFETCH(QByteArray, message);
    QVERIFY(m_first.isRunning());
    QTemporaryDir dir;
    const QString path = file.isEmpty() ? QString() : dir.filePath(file);
    if (!path.isEmpty())
        QVERIFY(writeFile(
            path,
            QString::fromUtf8(content).replace(QStringLiteral("%1"), m_streams.base()).toUtf8()));
    // Something else plays first, so that the hand-over is seen to change it.
    QDBusMessage stop = QDBusMessage::createMethodCall(Mpris, MprisPath, Player, "Stop");
    // Each row starts from silence, so a link that plays later can only come from this row's
    // hand-over, not from the row before.
    QCOMPARE(QDBusConnection::sessionBus().call(stop).type(), QDBusMessage::ReplyMessage);
    QTRY_COMPARE_WITH_TIMEOUT(property(Player, QStringLiteral("PlaybackStatus")).toString(),
                              QStringLiteral("Stopped"), 10000);
    // The output of the running copy grows over all rows. Searching only from this offset keeps a
    // line logged for an earlier row from matching.
    const qsizetype before = m_first.output().size();

    ChildProcess later;
    QElapsedTimer took;
    took.start();
    // %1 is filled in before %2, so a file path that happened to contain %1 would stay as it is.
    QVERIFY(later.start(QStringLiteral(LUMRA_PROGRAM),
                        {QString(argument)
                             .replace(QStringLiteral("%1"), m_streams.base())
                             .replace(QStringLiteral("%2"), path)},
                        environment(m_bus.address())));
    QVERIFY2(later.waitForFinished(20000), "the later start did not end");
    qInfo("the later start ended after %lld ms", took.elapsed());
    QVERIFY2(later.exitedNormally() && later.exitCode() == 0,
             qPrintable(later.endDescription() + u'\n' + QString::fromUtf8(later.output())));
    // It ended before it built a window or an engine: no second stream.
    QVERIFY2(!later.output().contains(WindowShown), later.output().constData());
    // Exit code 0 alone could also mean a plain quit; this line shows that the start ended because
    // of the hand-over.
    QVERIFY(later.output().contains("handed over to the copy that runs"));

    // Expected for refused arguments as well: the window is raised in every row, and the count is
    // 1 because one argument was passed.
    QVERIFY(QTest::qWaitFor(
        [&] { return m_first.output().mid(before).contains("window raised for 1 addresses"); },
        10000));
    if (!plays.isEmpty()) {
        QTRY_COMPARE_WITH_TIMEOUT(playingLink(), m_streams.url(plays), 15000);
    } else {
        QVERIFY(
            QTest::qWaitFor([&] { return m_first.output().mid(before).contains(message); }, 10000));
        // The player is already stopped, so polling for Stopped would succeed at once and prove
        // nothing. A fixed wait gives a wrongly started stream time to show.
        QTest::qWait(500); // negative check: nothing plays
        QCOMPARE(property(Player, QStringLiteral("PlaybackStatus")).toString(),
                 QStringLiteral("Stopped"));
    }
    QVERIFY2(m_first.isRunning(), qPrintable(m_first.endDescription()));
}

void TestSingleCopy::openUriPlays() {
    QDBusMessage open = QDBusMessage::createMethodCall(Mpris, MprisPath, Player, "OpenUri");
    open << m_streams.url(QStringLiteral("b.mp3"));
    QCOMPARE(QDBusConnection::sessionBus().call(open).type(), QDBusMessage::ReplyMessage);
    QTRY_COMPARE_WITH_TIMEOUT(playingLink(), m_streams.url(QStringLiteral("b.mp3")), 15000);
    // A flood of asks: only the last one plays.
    for (const char* mount : {"a.mp3", "c.mp3", "a.mp3", "c.mp3"}) {
        QDBusMessage again = QDBusMessage::createMethodCall(Mpris, MprisPath, Player, "OpenUri");
        again << m_streams.url(QString::fromLatin1(mount));
        // send() does not wait for a reply, so the next ask can arrive while the last is still
        // being handled. Messages from one connection keep their order, which makes c.mp3 the
        // final one.
        QDBusConnection::sessionBus().send(again);
    }
    QTRY_COMPARE_WITH_TIMEOUT(playingLink(), m_streams.url(QStringLiteral("c.mp3")), 15000);
}

void TestSingleCopy::saysWhatItTakes() {
    const QStringList schemes =
        property(Root, QStringLiteral("SupportedUriSchemes")).toStringList();
    QVERIFY(schemes.contains(QStringLiteral("http")) && schemes.contains(QStringLiteral("file")));
    const QStringList types = property(Root, QStringLiteral("SupportedMimeTypes")).toStringList();
    // The desktop entry opens files of the same types, and links of the same schemes.
    QFile file(QStringLiteral(LUMRA_SOURCE_DIR "/packaging/org.lumraradio.LumraRadio.desktop"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QHash<QString, QString> entry;
    for (const QByteArray& line : file.readAll().split('\n')) {
        // Splits at the first equals sign, so a value may contain more of them. Group headings,
        // blank lines and lines that begin with the sign are skipped.
        const qsizetype equals = line.indexOf('=');
        if (equals > 0)
            entry.insert(QString::fromUtf8(line.left(equals)),
                         QString::fromUtf8(line.mid(equals + 1)));
    }
    QVERIFY(entry.value(QStringLiteral("Exec")).endsWith(QLatin1String(" %U")));
    QStringList entryTypes;
    // The list ends in a semicolon by convention, which leaves an empty last piece that must not
    // count as a type.
    for (const QString& type : entry.value(QStringLiteral("MimeType")).split(u';')) {
        // The prefix is 17 characters long, so x-scheme-handler/http leaves http to look up among
        // the schemes.
        if (type.startsWith(QLatin1String("x-scheme-handler/")))
            QVERIFY2(schemes.contains(type.mid(17)), qPrintable(type));
        else if (!type.isEmpty())
            entryTypes << type;
    }
    // Compares order as well as content, so both lists must be changed together.
    QCOMPARE(entryTypes, types);
    // Equal lists could still both lack a type, so the playlist types are also asked for by name.
    for (const char* type :
         {"audio/x-scpls", "audio/x-mpegurl", "audio/mpegurl", "application/xspf+xml"})
        QVERIFY2(types.contains(QLatin1String(type)), type);
}

// The address names a socket in a fresh, empty directory, so connecting fails. The shared copy
// keeps running on the real bus meanwhile, yet this start must open its own window.
void TestSingleCopy::withoutSessionBusEachStartRunsAlone() {
    QTemporaryDir nowhere;
    ChildProcess alone;
    QVERIFY(alone.start(QStringLiteral(LUMRA_PROGRAM), {m_streams.url(QStringLiteral("a.mp3"))},
                        environment(QStringLiteral("unix:path=") + nowhere.filePath("bus"))));
    // A failing QVERIFY returns from the function at once; the guard still ends the program then,
    // before its ChildProcess is destroyed.
    const auto end = qScopeGuard([&] {
        alone.signal(SIGTERM);
        alone.waitForFinished(15000);
    });
    QVERIFY2(alone.waitForOutput(WindowShown, 60000), alone.output().right(2000).constData());
    QVERIFY(alone.output().contains("no session bus: this start runs on its own"));
    QVERIFY(alone.waitForOutput("window raised for 1 addresses", 10000));
}

// The test process itself needs no display, only the programs it starts do, so it runs with a
// plain QCoreApplication.
QTEST_GUILESS_MAIN(TestSingleCopy)
#include "tst_singlecopy.moc"
