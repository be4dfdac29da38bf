// What the Debian package's Depends must bring: every GStreamer plugin the media engine loads to
// play MP3, Ogg Vorbis, Ogg Opus and AAC from a real Icecast server on 127.0.0.1, and the GIO TLS
// module https needs, come from packages that lumra-radio depends on, directly or through
// others. The packages named in debian/control and those of the libraries the program links
// (what dh_shlibdeps adds) are followed through this system's installed packages; a plugin
// whose package is outside is a player that installs fine and then cannot open the station.

// GLib's headers name a member "signals", which Qt makes a keyword: they come first.
#include <gio/gio.h>

#include "playback/mediaengine.h"
#include "statelog.h"
#include "streamserver.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <algorithm>

namespace {

// The shared objects of plugins and GIO modules this process has mapped now.
QSet<QString> mappedModules() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    QSet<QString> modules;
    if (!maps.open(QIODevice::ReadOnly | QIODevice::Text))
        return modules;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const qsizetype slash = line.indexOf('/');
        if (slash < 0)
            continue;
        const QString path = QString::fromUtf8(line.mid(slash).trimmed());
        if ((path.contains(u"/gstreamer-1.0/") || path.contains(u"/gio/modules/")) &&
            path.contains(u".so"))
            modules.insert(path);
    }
    return modules;
}

QString run(const QString& program, const QStringList& arguments, bool* ok = nullptr) {
    QProcess process;
    process.start(program, arguments);
    const bool finished = process.waitForFinished(120000);
    if (ok)
        *ok = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The packages named in the Depends field of package's stanza in a debian/control file, every
// alternative of a choice, without versions and architectures; substitution variables left out.
QStringList controlDepends(const QString& controlPath, const QString& package) {
    QFile control(controlPath);
    if (!control.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    const QStringList stanzas = QString::fromUtf8(control.readAll()).split(QStringLiteral("\n\n"));
    for (const QString& stanza : stanzas) {
        if (!stanza.contains(QRegularExpression(
                QStringLiteral("^Package:\\s*%1\\s*$").arg(QRegularExpression::escape(package)),
                QRegularExpression::MultilineOption)))
            continue;
        const QRegularExpressionMatch field =
            QRegularExpression(QStringLiteral("^Depends:((?:.*\\n?)(?:[ \\t].*\\n?)*)"),
                               QRegularExpression::MultilineOption)
                .match(stanza);
        QStringList names;
        for (const QString& item :
             field.captured(1).split(QRegularExpression(QStringLiteral("[,|]")))) {
            QString name = item;
            name.remove(QRegularExpression(QStringLiteral("[(\\[<][^)\\]>]*[)\\]>]")));
            name = name.trimmed();
            if (!name.isEmpty() && !name.startsWith(u"${"))
                names << name;
        }
        return names;
    }
    return {};
}

// The packages owning each path; an empty list for a path no package owns. Packages list /lib
// or /usr/lib, whichever they were built with, while the kernel and ldd name /usr/lib.
QHash<QString, QStringList> packageOwners(const QSet<QString>& paths) {
    const auto other = [](const QString& p) {
        return p.startsWith(u"/usr/") ? p.mid(4) : QStringLiteral("/usr") + p;
    };
    QStringList queries;
    QHash<QString, QStringList> owned;
    for (const QString& p : paths) {
        queries << p << other(p);
        owned[p];
    }
    const QString out =
        run(QStringLiteral("dpkg-query"), QStringList{QStringLiteral("-S")} + queries);
    for (const QString& line : out.split(u'\n')) {
        const qsizetype colon = line.indexOf(u": /");
        if (colon <= 0 || line.startsWith(u"diversion"))
            continue;
        QString path = line.mid(colon + 2);
        if (!paths.contains(path))
            path = other(path);
        for (const QString& owner : line.left(colon).split(QStringLiteral(", ")))
            owned[path] << owner.section(u':', 0, 0);
    }
    return owned;
}

// The packages that own the libraries program links: what dh_shlibdeps adds to Depends.
QStringList linkedLibraryPackages(const QString& program) {
    QSet<QString> libraries;
    static const QRegularExpression resolved(QStringLiteral("=> (/\\S+)"));
    for (const QString& line : run(QStringLiteral("ldd"), {program}).split(u'\n')) {
        const QRegularExpressionMatch m = resolved.match(line);
        if (m.hasMatch())
            libraries.insert(QFileInfo(m.captured(1)).canonicalFilePath());
    }
    QStringList packages;
    for (const QStringList& owners : packageOwners(libraries))
        packages << owners;
    return packages;
}

// package and everything it depends on (Depends, Pre-Depends), among the installed packages.
QSet<QString> installedClosure(const QStringList& packages, bool* ok) {
    const QString out =
        run(QStringLiteral("apt-cache"),
            QStringList{QStringLiteral("depends"), QStringLiteral("--recurse"),
                        QStringLiteral("--installed"), QStringLiteral("--no-recommends"),
                        QStringLiteral("--no-suggests"), QStringLiteral("--no-conflicts"),
                        QStringLiteral("--no-breaks"), QStringLiteral("--no-replaces"),
                        QStringLiteral("--no-enhances")} +
                packages,
            ok);
    QSet<QString> closure;
    for (const QString& line : out.split(u'\n'))
        if (!line.isEmpty() && !line.front().isSpace())
            closure.insert(line.section(u':', 0, 0));
    return closure;
}

} // namespace

class TestPackageDepends : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { m_server.stop(); }
    void playbackModulesAreDepended_data();
    void playbackModulesAreDepended();

private:
    StreamServer m_server;
    QSet<QString> m_closure;
    QSet<QString> m_before; // the plugins and modules mapped before the row
};

void TestPackageDepends::initTestCase() {
    // What this test program itself maps before any playback is not the package's business.
    m_before = mappedModules();

    const QStringList named = controlDepends(QStringLiteral(LUMRA_SOURCE_DIR "/debian/control"),
                                             QStringLiteral("lumra-radio"));
    QVERIFY2(named.contains(QStringLiteral("gstreamer1.0-plugins-base")),
             qPrintable(named.join(u' ')));
    const QStringList linked = linkedLibraryPackages(QStringLiteral(LUMRA_PROGRAM));
    QVERIFY2(linked.contains(QStringLiteral("libgstreamer1.0-0")), qPrintable(linked.join(u' ')));
    bool ok = false;
    m_closure = installedClosure(named + linked, &ok);
    QVERIFY2(ok && m_closure.contains(QStringLiteral("libqt6widgets6")),
             "apt-cache depends failed");

    QVERIFY2(m_server.start({QStringLiteral("a.mp3:mp3:64"), QStringLiteral("b.ogg:vorbis:64"),
                             QStringLiteral("d.opus:opus:48"), QStringLiteral("f.aac:aac:96")}),
             qPrintable(m_server.error()));
}

void TestPackageDepends::playbackModulesAreDepended_data() {
    QTest::addColumn<QString>("mount");
    QTest::newRow("MP3") << QStringLiteral("a.mp3");
    QTest::newRow("Ogg Vorbis") << QStringLiteral("b.ogg");
    QTest::newRow("Ogg Opus") << QStringLiteral("d.opus");
    QTest::newRow("AAC") << QStringLiteral("f.aac");
    QTest::newRow("TLS for https") << QString();
}

void TestPackageDepends::playbackModulesAreDepended() {
    QFETCH(QString, mount);
    if (mount.isEmpty()) {
        // The backend GIO loads for https; libsoup asks it the same way.
        GTlsBackend* backend = g_tls_backend_get_default();
        QVERIFY(backend && g_tls_backend_supports_tls(backend));
    } else {
        MediaEngine engine;
        engine.network()->setBufferingTime(1000);
        StateLog log(&engine);
        log.open(QStringLiteral("Radio 1"), m_server.url(mount));
        QVERIFY2(log.waitFor(MediaEngine::wmppsPlaying, 30000), qPrintable(m_server.url(mount)));
        QTest::qWait(500); // decoding for a while: everything of the pipeline is in place
    }

    const QSet<QString> now = mappedModules();
    if (mount.isEmpty()) {
        const bool gioModule = std::any_of(now.cbegin(), now.cend(), [](const QString& path) {
            return path.contains(u"/gio/modules/");
        });
        QVERIFY2(gioModule, "the TLS backend is in no GIO module");
    }
    // What this row brought in: a plugin stays loaded, and each row names its own.
    const QSet<QString> loaded = now - m_before;
    m_before = now;
    QStringList outside;
    const QHash<QString, QStringList> owned = packageOwners(loaded);
    for (auto it = owned.cbegin(); it != owned.cend(); ++it) {
        bool depended = false;
        for (const QString& owner : it.value())
            depended = depended || m_closure.contains(owner);
        if (!depended)
            outside << QStringLiteral("%1 (%2)").arg(it.key(), it.value().isEmpty()
                                                                   ? QStringLiteral("no package")
                                                                   : it.value().join(u", "));
    }
    outside.sort();
    QVERIFY2(outside.isEmpty(), qPrintable(QStringLiteral("loaded, but lumra-radio does not depend "
                                                          "on their packages:\n  ") +
                                           outside.join(QStringLiteral("\n  "))));
    qInfo("%lld more plugin and GIO module files, all from depended packages",
          qint64(loaded.size()));
}

QTEST_GUILESS_MAIN(TestPackageDepends)
#include "tst_packagedepends.moc"
