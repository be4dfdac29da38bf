// The one start that ends on an error: a list came from the list server but cannot be kept. The
// real program runs on an X server of the test's own; it must show its box with the save failure
// (read as a screen reader reads it, over AT-SPI), wait for the listener to close it, then end
// with exit code 1 before its window ever shows, and leave the list's place as it found it: no
// half-written file, the copy of an earlier run and its validators byte for byte. The saving
// fails as it fails for root too, where permission bits stop nothing: a directory at the list's
// name, a file at the name of the cache folder it goes to without TEMP, or a file size limit (a
// full disk: writes past it fail with EFBIG).

#include "childprocess.h"
#include "serverprocess.h"
#include "sessionbus.h"
#include "virtualdisplay.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

const QByteArray WindowShown = "lumra.app: window shown";
const QByteArray SaveFailed = "cannot save the list to";
// The box's text, as the listener reads it.
const QString SaveFailedText = QStringLiteral("Lumra Radio ne moze da spasli radio listu!");
// The box is titled with the program's name; the window's title carries the version after it.
const QString BoxTitle = QStringLiteral("Lumra Radio");

// The copy an earlier run left: Windows-1250 with CRLF line ends, so that any rewrite shows.
const QByteArray SavedCopy =
    "[INFO]\r\nVerzija=v1.1\r\n[BiH]\r\n\xA4 Sarajevo=\r\nRadio Stari=http://127.0.0.1:9/s.mp3\r\n";

// The file size limit of the full disk, and a valid list well beyond it.
constexpr qint64 FileSizeLimit = 1024 * 1024;

// Generous bounds: a start on a loaded machine (or a sanitizer build); a hang fails.
constexpr int BoxWaitSeconds = 60;
constexpr int EndWaitMs = 30000;

QByteArray largeList() {
    QByteArray list = "[INFO]\nVerzija=v1.1\n[BiH]\n";
    for (int i = 0; list.size() <= 3 * FileSizeLimit; ++i)
        list += "Radio " + QByteArray::number(i) + "=http://127.0.0.1:9/" + QByteArray::number(i) +
                ".mp3\n";
    return list;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Everything below root: each directory as "name/", each file with its bytes.
QMap<QString, QByteArray> treeOf(const QString& root) {
    QMap<QString, QByteArray> tree;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    const QDir base(root);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString name = base.relativeFilePath(path);
        if (info.isDir() && !info.isSymLink()) {
            tree.insert(name + u'/', QByteArray());
        } else {
            QFile f(path);
            tree.insert(name, f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unread>"));
        }
    }
    return tree;
}

QString describe(const QMap<QString, QByteArray>& tree) {
    QStringList lines;
    for (auto it = tree.begin(); it != tree.end(); ++it)
        lines << QStringLiteral("%1 (%2 bytes)").arg(it.key()).arg(it.value().size());
    return lines.join(QStringLiteral(", "));
}

} // namespace

class TestListSaveFailure : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void endsWithItsBox_data();
    void endsWithItsBox();

private:
    QTemporaryDir m_served;
    QTemporaryDir m_home;
    QTemporaryDir m_runtime;
    ServerProcess m_server;
    SessionBus m_bus;
    VirtualDisplay m_display;
    QProcess m_accessibilityBus;
};

void TestListSaveFailure::initTestCase() {
    QVERIFY(m_served.isValid() && m_home.isValid() && m_runtime.isValid());
    QVERIFY(QFile::exists(QStringLiteral(LUMRA_PROGRAM)));
    if (!QFileInfo::exists(QStringLiteral("/usr/libexec/at-spi-bus-launcher")))
        QSKIP("at-spi2-core is missing: the box cannot be read as a screen reader reads it");
    if (QProcess::execute(QStringLiteral("/usr/bin/python3"),
                          {QStringLiteral("-c"), QStringLiteral("import pyatspi")}) != 0)
        QSKIP("python3-pyatspi is missing: the box cannot be read as a screen reader reads it");

    QVERIFY(writeFile(m_served.filePath(QStringLiteral("small/lista.txt")),
                      "[INFO]\nVerzija=v1.1\n[BiH]\nRadio Novi=http://127.0.0.1:9/n.mp3\n"));
    QVERIFY(writeFile(m_served.filePath(QStringLiteral("large/lista.txt")), largeList()));
    QVERIFY2(m_server.start(m_served.path()), qPrintable(m_server.error()));
    QVERIFY2(m_bus.start(), qPrintable(m_bus.error()));
    QVERIFY2(m_display.start(), qPrintable(m_display.error()));
    qputenv("DISPLAY", m_display.display().toLocal8Bit());

    // The accessibility bus of this desktop session, with an assistive technology said to run
    // (as a screen reader says it): the program then gives its widgets' tree to it.
    m_accessibilityBus.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_accessibilityBus.start(QStringLiteral("/usr/libexec/at-spi-bus-launcher"),
                             {QStringLiteral("--launch-immediately")});
    QVERIFY(m_accessibilityBus.waitForStarted());
    // Once it holds its name: asked before, the session bus would start another one itself.
    QString answer;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     answer = m_bus.busctl(
                         {QStringLiteral("call"), QStringLiteral("org.freedesktop.DBus"),
                          QStringLiteral("/org/freedesktop/DBus"),
                          QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"),
                          QStringLiteral("s"), QStringLiteral("org.a11y.Bus")});
                     return answer == QStringLiteral("b true");
                 },
                 20000),
             qPrintable(answer));
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     answer = m_bus.busctl(
                         {QStringLiteral("set-property"), QStringLiteral("org.a11y.Bus"),
                          QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Status"),
                          QStringLiteral("IsEnabled"), QStringLiteral("b"),
                          QStringLiteral("true")});
                     return answer.isEmpty();
                 },
                 20000),
             qPrintable(answer));
}

void TestListSaveFailure::cleanupTestCase() {
    if (m_accessibilityBus.state() != QProcess::NotRunning) {
        m_accessibilityBus.terminate();
        if (!m_accessibilityBus.waitForFinished(5000))
            m_accessibilityBus.kill();
    }
}

void TestListSaveFailure::endsWithItsBox_data() {
    QTest::addColumn<QString>("place");  // what stands where the list goes (see below)
    QTest::addColumn<QString>("served"); // the folder on the list server
    QTest::addColumn<QString>("why");    // in the log's reason

    QTest::newRow("no copy yet, a directory at the list's name") << "directory"
                                                                 << "small"
                                                                 << "is a directory, not a file";
    QTest::newRow("no TEMP, a file at the cache folder's name") << "cache taken"
                                                                << "small"
                                                                << "Not a directory";
    QTest::newRow("a copy and its validators exist, the disk is full") << "copy, full disk"
                                                                       << "large"
                                                                       << "File too large";
}

void TestListSaveFailure::endsWithItsBox() {
    QFETCH(QString, place);
    QFETCH(QString, served);
    QFETCH(QString, why);

    // TEMP, or without it the cache folder below XDG_CACHE_HOME, is temp.
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QString listPath = temp.filePath(QStringLiteral("lista.dat"));
    const bool fullDisk = place == "copy, full disk";
    if (place == "directory") {
        // Not empty: what is inside must stay as well.
        QVERIFY(writeFile(listPath + QStringLiteral("/inside.txt"), "kept\n"));
    } else if (place == "cache taken") {
        QVERIFY(writeFile(temp.filePath(QStringLiteral("lumra-radio")), "not a folder\n"));
    } else {
        QVERIFY(writeFile(listPath, SavedCopy));
        // That copy's validators: the download asks whether the list changed, and this server
        // answers with the whole list all the same.
        QVERIFY(writeFile(
            listPath + QStringLiteral(".validators"),
            "ETag: \"old\"\nList-SHA256: " +
                QCryptographicHash::hash(SavedCopy, QCryptographicHash::Sha256).toHex() + '\n'));
    }
    // A cache folder holds other programs' caches as well (GStreamer's registry): there only
    // the program's own entry counts. TEMP is the program's alone.
    const auto placeOf = [&] {
        QMap<QString, QByteArray> tree = treeOf(temp.path());
        if (place == "cache taken")
            tree.removeIf([](const auto& entry) { return !entry.key().startsWith("lumra-radio"); });
        return tree;
    };
    const QMap<QString, QByteArray> before = placeOf();

    QHash<QString, QString> env = {
        {QStringLiteral("LUMRA_LIST_SERVER"), m_server.url(served + u'/')},
        {QStringLiteral("LUMRA_HOME_PAGE"), m_server.url(served + u'/')},
        {QStringLiteral("LUMRA_CONNECT_TIMEOUT"), QStringLiteral("5")},
        {QStringLiteral("LUMRA_STALL_TIMEOUT"), QStringLiteral("5")},
        // The box as the listener meets it: shown until someone closes it.
        {QStringLiteral("LUMRA_MESSAGE_BOX_ECHO"), QString()},
        {QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("lumra.*.debug=true")},
        {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")},
        {QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1")},
        {QStringLiteral("DISPLAY"), m_display.display()},
        {QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path()},
    };
    env.insert(ownHomeEnvironment(m_home));
    env.insert(noProxyEnvironment());
    if (place == "cache taken") {
        env.insert(QStringLiteral("TEMP"), QString()); // unset
        env.insert(QStringLiteral("XDG_CACHE_HOME"), temp.path());
    } else {
        env.insert(QStringLiteral("TEMP"), temp.path());
    }

    QString program = QStringLiteral(LUMRA_PROGRAM);
    QStringList args;
    if (fullDisk) {
        // The limit holds for the program and everything it starts; a write past it fails
        // with EFBIG once SIGXFSZ is ignored (its default ends the process), which the
        // program inherits from here.
        args = {QStringLiteral("--fsize=%1").arg(FileSizeLimit), program};
        program = QStringLiteral("/usr/bin/prlimit");
        if (!QFileInfo::exists(program))
            QSKIP("prlimit (util-linux) is needed for the full disk");
    }
    const auto previous = std::signal(SIGXFSZ, fullDisk ? SIG_IGN : SIG_DFL);
    ChildProcess app;
    const bool started = app.start(program, args, env);
    std::signal(SIGXFSZ, previous);
    QVERIFY(started);
    auto output = [&app] { return QString::fromUtf8(app.output().right(6000)); };

    // The box, as a screen reader reads it.
    QProcess reader;
    reader.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(LUMRA_SOURCE_DIR "/tests/app/alerttext.py"), BoxTitle,
                  QString::number(BoxWaitSeconds)});
    QVERIFY(reader.waitForStarted());
    if (!reader.waitForFinished((BoxWaitSeconds + 15) * 1000))
        reader.kill();
    const QStringList box =
        QString::fromUtf8(reader.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    QVERIFY2(reader.exitCode() == 0 && !box.isEmpty(),
             qPrintable(
                 QStringLiteral("no box within %1 s (%2); output:\n%3")
                     .arg(BoxWaitSeconds)
                     .arg(app.isRunning() ? QStringLiteral("still running") : app.endDescription())
                     .arg(output())));
    QCOMPARE(box.first(), QStringLiteral("0\talert\t") + BoxTitle);
    QVERIFY2(box.contains(QStringLiteral("1\tlabel\t") + SaveFailedText),
             qPrintable(box.join('\n')));

    // It waits for the listener, with nothing of the window shown.
    QVERIFY2(app.isRunning(), qPrintable(app.endDescription() + u'\n' + output()));
    QVERIFY2(!app.output().contains(WindowShown), qPrintable(output()));
    QVERIFY2(app.output().contains(SaveFailed), qPrintable(output()));
    QVERIFY2(app.output().contains(why.toUtf8()), qPrintable(output()));
    // Of all the program's windows on the screen (prlimit hands its process over to it), the
    // box alone: no window, no progress left beside it. Mapped by now, or within moments.
    QStringList shown;
    const bool mapped = QTest::qWaitFor(
        [&] {
            shown = m_display
                        .xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                  QStringLiteral("--pid"), QString::number(app.pid())})
                        .split(u'\n', Qt::SkipEmptyParts);
            return !shown.isEmpty();
        },
        10000);
    QVERIFY2(mapped, "none of the program's windows is on the screen");
    QCOMPARE(shown.size(), 1);
    QCOMPARE(m_display.xdotool({QStringLiteral("getwindowname"), shown.first()}), BoxTitle);

    // Closed as a listener closes it: Enter on its OK button.
    m_display.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), shown.first(),
                       QStringLiteral("key"), QStringLiteral("Return")});
    if (!app.waitForFinished(EndWaitMs)) {
        app.signal(SIGKILL);
        app.waitForFinished(5000);
        QFAIL(qPrintable(QStringLiteral("the program did not end once its box was closed:\n") +
                         output()));
    }
    QVERIFY2(app.exitedNormally() && app.exitCode() == 1,
             qPrintable(app.endDescription() + u'\n' + output()));
    QVERIFY2(!app.output().contains(WindowShown), qPrintable(output()));
    QVERIFY2(!outputShowsCrash(app.output()), qPrintable(output()));

    // Nothing half-written at the list's name or beside it, nothing lost.
    const QMap<QString, QByteArray> after = placeOf();
    QVERIFY2(
        after == before,
        qPrintable(QStringLiteral("before: %1\nafter: %2").arg(describe(before), describe(after))));
    if (fullDisk)
        QCOMPARE(after.value(QStringLiteral("lista.dat")), SavedCopy);
}

QTEST_GUILESS_MAIN(TestListSaveFailure)
#include "tst_listsavefailure.moc"
