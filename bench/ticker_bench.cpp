// Prints the CPU time the idle program uses (list loaded, nothing playing, web panel on a
// static page) over a stretch of time, first with the news ticker running, then with the
// Scroller stopped; the difference is what the ticker costs. The web engine's own processes
// are counted too. With a news text of the given size (words and blanks on one line) it also
// prints how long the label takes to lay that text out, which it does once.
//
//   QT_QPA_PLATFORM=offscreen ticker_bench [seconds per phase, default 30] [news bytes]

#include "app/radioapp.h"
#include "widgets/effectlabel.h"
#include "widgets/skin.h"
#include "window/radio.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

// utime + stime of a process from /proc, in clock ticks, and its parent.
bool processTimes(const QString& pid, qint64* ticks, qint64* parent) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return false;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    if (fields.size() < 13)
        return false;
    *parent = fields[1].toLongLong();
    *ticks = fields[11].toLongLong() + fields[12].toLongLong();
    return true;
}

// CPU seconds of this process and all its descendants (the web engine's processes).
double treeCpuSeconds() {
    QHash<qint64, qint64> parentOf, ticksOf;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        qint64 ticks = 0, parent = 0;
        if (number && processTimes(entry, &ticks, &parent)) {
            parentOf.insert(pid, parent);
            ticksOf.insert(pid, ticks);
        }
    }
    const qint64 self = getpid();
    qint64 total = 0;
    for (auto it = ticksOf.cbegin(); it != ticksOf.cend(); ++it) {
        for (qint64 p = it.key(); p > 1; p = parentOf.value(p, 0)) {
            if (p == self) {
                total += it.value();
                break;
            }
        }
    }
    return double(total) / double(sysconf(_SC_CLK_TCK));
}

void wait(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

double measure(int seconds) {
    const double before = treeCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    wait(seconds * 1000);
    return (treeCpuSeconds() - before) / (wall.nsecsElapsed() / 1e9);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The engine does not start as root with its sandbox on; everyone else keeps it, as the
    // program does.
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("LUMRA_MESSAGE_BOX_ECHO", "1");
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? qMax(1, QByteArray(argv[1]).toInt()) : 30;

    QTemporaryDir dir;
    qputenv("TEMP", dir.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", dir.filePath("config").toLocal8Bit());
    // The page: whatever the list server address shows; by default nothing listens there, so
    // the panel holds the engine's static error page.
    if (qEnvironmentVariableIsEmpty("LUMRA_LIST_SERVER"))
        qputenv("LUMRA_LIST_SERVER", "http://127.0.0.1:1/");
    QFile file(dir.filePath("lista.dat"));
    QByteArray news = "Dobro dosli na Lumra Radio! Danas u programu: vijesti, muzika i sport iz "
                      "cijele regije.";
    const qsizetype newsBytes = argc > 2 ? QByteArray(argv[2]).toLongLong() : 0;
    while (news.size() < newsBytes)
        news += " Vijesti dana " + QByteArray::number(news.size()) + ": sport i kultura.";
    if (newsBytes > 0) {
        news.truncate(newsBytes);
        SkinManager skin;
        EffectLabel label;
        label.setFont(SkinManager::windowFont());
        QElapsedTimer layout;
        layout.start();
        label.setText(QString::fromLatin1(news));
        std::printf("news text of %lld bytes laid out in %lld ms (%d px wide)\n",
                    qint64(news.size()), layout.elapsed(), label.width());
    }
    QByteArray list = "[INFO]\r\nVerzija=v1.1\r\nInfo=" + news + "\r\n[BiH]\r\n";
    for (int i = 0; i < 200; ++i)
        list += "Radio " + QByteArray::number(i) + "=http://127.0.0.1/s.mp3\r\n";
    if (!file.open(QIODevice::WriteOnly) || file.write(list) < 0)
        return 2;
    file.close();

    RadioApp program;
    TRadio& radio = program.window();
    radio.show();
    wait(3000); // the page settles
    std::printf("platform %s, %d s per phase\n", qPrintable(QGuiApplication::platformName()),
                seconds);
    const double with = measure(seconds);
    std::printf("ticker running:  %6.3f %% of one core\n", with * 100);
    radio.findChild<QTimer*>(QStringLiteral("Scroller"))->stop();
    const double without = measure(seconds);
    std::printf("Scroller stopped: %6.3f %% of one core\n", without * 100);
    std::printf("ticker's cost:   %6.3f %% of one core (aim: under 0.5 %%)\n",
                (with - without) * 100);
    return 0;
}
