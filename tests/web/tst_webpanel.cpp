// The web panel on the real engine, with its pages served on 127.0.0.1, and the application-wide
// input filter fed the way real input arrives: through the window, then the focus proxy. Also
// the panel's fault matrix: pages that try to trap the listener (dialogs without end, documents
// that reload themselves, memory without end, addresses off the web, a dying renderer) while a
// station of a local Icecast plays.

#include "base/messagepresenter.h"
#include "radiowindow.h"
#include "streamserver.h"

#include "playback/mediaengine.h"
#include "web/webengineenvironment.h"
#include "web/webpage.h"
#include "web/webpanel.h"
#include "widgets/effectlabel.h"
#include "window/globals.h"
#include "window/guard.h"
#include "window/radio.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEngineScript>
#include <QWindow>

#include <atomic>
#include <memory>

#include <signal.h>
#include <unistd.h>

namespace {

constexpr int EngineTimeout = 15000;

// python3's http.server on a free loopback port, serving the test pages with content types
// after their extensions (an .svg as image/svg+xml, an .xml as text/xml).
class PageServer {
public:
    bool start(const QString& root) {
        m_process.setProgram(QStringLiteral("python3"));
        m_process.setArguments({QStringLiteral("-u"), QStringLiteral("-m"),
                                QStringLiteral("http.server"), QStringLiteral("--bind"),
                                QStringLiteral("127.0.0.1"), QStringLiteral("--directory"), root,
                                QStringLiteral("0")});
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start();
        if (!m_process.waitForStarted(5000))
            return false;
        const QRegularExpression portLine(QStringLiteral(" port (\\d+) "));
        QByteArray out;
        while (m_process.waitForReadyRead(5000)) {
            out += m_process.readAllStandardOutput();
            const auto match = portLine.match(QString::fromUtf8(out));
            if (match.hasMatch()) {
                m_base = QStringLiteral("http://127.0.0.1:%1/").arg(match.captured(1));
                return true;
            }
        }
        return false;
    }
    ~PageServer() {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    QString base() const { return m_base; }

private:
    QProcess m_process;
    QString m_base;
};

// Records what reaches one widget after the application-wide filter had its say.
class InputRecorder : public QObject {
public:
    explicit InputRecorder(QObject* target) { target->installEventFilter(this); }
    QList<QKeyCombination> keys; // key presses
    int rightPresses = 0;
    int contextMenus = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            keys << static_cast<QKeyEvent*>(event)->keyCombination();
        } else if (event->type() == QEvent::MouseButtonPress &&
                   static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
            ++rightPresses;
        } else if (event->type() == QEvent::ContextMenu) {
            ++contextMenus;
        }
        return false;
    }
};

// Runs the event loop until done() holds. Unlike QTest::qWaitFor, which sleeps between rounds,
// this keeps the loop turning: the engine's browser side runs its work as a long chain of Qt
// events, and a sleep after each makes a page load take seconds.
bool spinUntil(const std::function<bool()>& done, int timeout = EngineTimeout) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeout)
            return false;
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// QTRY_VERIFY and QTRY_COMPARE, on spinUntil.
#define SPIN_VERIFY(expr) QVERIFY2(spinUntil([&] { return bool(expr); }), #expr)
#define SPIN_COMPARE(actual, expected)                                                             \
    do {                                                                                           \
        spinUntil([&] { return (actual) == (expected); });                                         \
        QCOMPARE(actual, expected);                                                                \
    } while (false)

QVariant runScript(QWebEnginePage* page, const QString& script,
                   quint32 world = QWebEngineScript::MainWorld) {
    QVariant result;
    bool done = false;
    page->runJavaScript(script, world, [&](const QVariant& v) {
        result = v;
        done = true;
    });
    if (!spinUntil([&] { return done; }))
        qWarning("script did not answer: %s", qPrintable(script));
    return result;
}

// The four computed border styles of the shown page's body.
QString bodyBorder(QWebEngineView* view) {
    return runScript(
               view->page(),
               QStringLiteral("(function () { var s = getComputedStyle(document.body);"
                              " return [s.borderTopStyle, s.borderRightStyle, s.borderBottomStyle,"
                              " s.borderLeftStyle].join(' '); })()"))
        .toString();
}

const QString NoBorder = QStringLiteral("none none none none");

QStringList pageSeen(QWebEngineView* view) {
    return runScript(view->page(), QStringLiteral("seen.join(',')"))
        .toString()
        .split(u',', Qt::SkipEmptyParts);
}

bool visibleMenuExists() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMenu*>(w) && w->isVisible())
            return true;
    return false;
}

// Counts the dialogs (message boxes above all) that become visible while it lives and closes each
// at once, so a box the program should not have shown fails a test instead of holding it up: a
// modal box's own event loop runs this timer too.
class BoxCloser : public QObject {
public:
    BoxCloser() {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QDialog*>(w);
                if (dialog && dialog->isVisible()) {
                    ++shown;
                    dialog->reject();
                }
            }
        });
        m_timer.start(10);
    }
    int shown = 0;

private:
    QTimer m_timer;
};

// Counts the debug lines of lumra.page that start with a prefix, from whichever thread.
class PageLogCounter {
public:
    explicit PageLogCounter(const QString& prefix) {
        s_prefix = prefix;
        s_count = 0;
        QLoggingCategory::setFilterRules(QStringLiteral("lumra.page.debug=true"));
        m_previous = qInstallMessageHandler(&PageLogCounter::handler);
    }
    ~PageLogCounter() {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
    }
    int count() const { return s_count; }

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (type == QtDebugMsg && context.category == QLatin1String("lumra.page")) {
            if (text.startsWith(s_prefix))
                ++s_count;
            return;
        }
        fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
    }
    static inline QString s_prefix;
    static inline std::atomic<int> s_count{0};
    QtMessageHandler m_previous = nullptr;
};

// One field of /proc/PID/status as written there ("Seccomp" gives "2"), or empty.
QByteArray procStatusField(qint64 pid, const char* field) {
    QFile file(QStringLiteral("/proc/%1/status").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).simplified();
    return {};
}

// One field of /proc/PID/status in kB ("VmRSS"), or -1.
qint64 procStatusKb(qint64 pid, const char* field) {
    const QByteArray value = procStatusField(pid, field);
    return value.isEmpty() ? -1 : value.split(' ').value(0).toLongLong();
}

// Runs the event loop until done() holds; empty when it did. A renderer whose memory bound does
// not hold would take the machine's memory: past 3 GiB it is killed here and the answer says so.
QString waitUnlessRunaway(qint64 renderer, const std::function<bool()>& done) {
    constexpr qint64 RunawayKb = 3 * 1024 * 1024;
    qint64 kb = 0;
    if (!spinUntil([&] { return done() || (kb = procStatusKb(renderer, "VmRSS")) > RunawayKb; }))
        return QStringLiteral("neither done nor past the bound in time");
    if (kb <= RunawayKb)
        return {};
    kill(pid_t(renderer), SIGKILL);
    return QStringLiteral("renderer grew to %1 kB").arg(kb);
}

// The "Max data size" line of /proc/PID/limits: soft and hard limit, as written there.
QString dataLimitOf(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/limits").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith("Max data size"))
            return QString::fromLatin1(line.mid(int(qstrlen("Max data size")))).simplified();
    return {};
}

// The arguments a process was started with, from /proc/PID/cmdline: each ended by a NUL byte, or
// all in one string with blanks between them, as a process that rewrites its command line
// leaves them. Both read the same here; no argument the engine gives a renderer holds a blank.
QList<QByteArray> commandLineOf(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray text = file.readAll();
    text.replace('\0', ' ');
    return text.simplified().split(' ');
}

// The namespace of one kind ("user", "pid", "net") a process is in, as its link in /proc/PID/ns
// names it ("net:[4026531840]"), or empty when the link cannot be read.
QByteArray namespaceOf(qint64 pid, const char* kind) {
    const QByteArray link = QStringLiteral("/proc/%1/ns/").arg(pid).toLatin1() + kind;
    char target[256];
    const ssize_t n = ::readlink(link.constData(), target, sizeof target);
    return n > 0 ? QByteArray(target, int(n)) : QByteArray();
}

} // namespace

// Whether the test's own environment turned the engine's sandbox off before the program could.
static bool g_userDisabledSandbox = false;

class WebPanelTest : public QObject {
    Q_OBJECT
public:
    void setUserEngineFlags(bool set, const QByteArray& flags) {
        m_userEngineFlagsSet = set;
        m_userEngineFlags = flags;
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startShowsListServerPage();
    void followedLinkStaysInPanel_data();
    void followedLinkStaysInPanel();
    void documentKinds_data();
    void documentKinds();
    void ctrlNIsSwallowedEverywhere_data();
    void ctrlNIsSwallowedEverywhere();
    void rightPressInsidePageIsSwallowed_data();
    void rightPressInsidePageIsSwallowed();
    void contextMenuKeyReachesPage();
    void rightPressOnListReachesList();
    void minimisedWindowReleasesPage_data();
    void minimisedWindowReleasesPage();
    void quickMinimiseAndRestoreKeepsPage();
    void javaScriptDialogsAreNotBoxes_data();
    void javaScriptDialogsAreNotBoxes();
    void leavingAPageThatAsksIsNotHeldUp();
    void endlessAlertsLeaveWindowUsable();
    void notHtmlDocumentReportedOncePerAddress_data();
    void notHtmlDocumentReportedOncePerAddress();
    void onlyWebAddressesAreFollowed_data();
    void onlyWebAddressesAreFollowed();
    void rendererHasMemoryBound();
    void rendererIsSandboxed_data();
    void rendererIsSandboxed();
    void endedRendererLeavesEmptyPage_data();
    void endedRendererLeavesEmptyPage();
    void arrayBuffersStopAtTheBound();

private:
    bool sandboxOn() const;
    void checkRendererBounds(qint64 renderer);
    QPoint windowPoint(QWidget* widget, QPoint local) const {
        return widget->mapTo(m_radio.get(), local);
    }
    QPoint elementCentre(const QString& id);
    bool waitForLoad(QSignalSpy& spy, const QUrl& url);
    void showStartPage();
    bool showPage(const QString& path);
    void clickElement(const QString& id);
    void playTone();

    QTemporaryDir m_temp;
    // The engine flags before the program set its own (main() tells).
    bool m_userEngineFlagsSet = false;
    QByteArray m_userEngineFlags;
    StreamServer m_streams;
    PageServer m_server;
    RadioFixture m_radio;
};

void WebPanelTest::initTestCase() {
    QVERIFY(m_temp.isValid());
    // The pages as they are, with a station that really plays added to the list: the tone of an
    // Icecast mount on 127.0.0.1.
    QVERIFY2(m_streams.start({QStringLiteral("tone.mp3:mp3:64")}), qPrintable(m_streams.error()));
    const QString pages = m_temp.filePath(QStringLiteral("pages"));
    const QDir source(QStringLiteral(LUMRA_SOURCE_DIR "/tests/web/pages"));
    QVERIFY(QDir().mkpath(pages));
    for (const QString& name : source.entryList(QDir::Files))
        QVERIFY(QFile::copy(source.filePath(name), pages + u'/' + name));
    QFile list(pages + QStringLiteral("/lista.txt"));
    QVERIFY(list.open(QIODevice::Append));
    list.write("Ton=" + m_streams.url(QStringLiteral("tone.mp3")).toLatin1() + "\n");
    list.close();
    QVERIFY2(m_server.start(pages), "page server did not start");
    qputenv("TEMP", m_temp.path().toLocal8Bit());
    qputenv("LUMRA_LIST_SERVER", m_server.base().toUtf8());
}

void WebPanelTest::init() {
    m_radio.boxes.boxes.clear();
    m_radio.start();
    m_radio->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_radio.get()));
    m_radio->activateWindow();
}

void WebPanelTest::cleanup() {
    m_radio.reset();
}

bool WebPanelTest::waitForLoad(QSignalSpy& spy, const QUrl& url) {
    return spinUntil([&] { return !spy.isEmpty() && webPanel(*m_radio)->url() == url; });
}

void WebPanelTest::showStartPage() {
    // The start page is loaded (the empty document before it has no border either), then its
    // border goes once the load has finished.
    SPIN_VERIFY(webPanel(*m_radio)->url() == QUrl(m_server.base()) &&
                runScript(webPanel(*m_radio)->page(),
                          QStringLiteral("document.title + ' ' + document.readyState"))
                        .toString() == QLatin1String("Lumra lista complete"));
    SPIN_COMPARE(bodyBorder(webPanel(*m_radio)), NoBorder);
}

bool WebPanelTest::showPage(const QString& path) {
    QSignalSpy loaded(webPanel(*m_radio), &QWebEngineView::loadFinished);
    const QUrl url(m_server.base() + path);
    webPanel(*m_radio)->Navigate(url.toString());
    return waitForLoad(loaded, url);
}

void WebPanelTest::clickElement(const QString& id) {
    const QPoint at = elementCentre(id);
    QVERIFY2(!at.isNull(), qPrintable(id));
    QTest::mouseClick(m_radio->windowHandle(), Qt::LeftButton, {}, at);
}

// Plays the list's tone station, as the listener does: select it, press Play.
void WebPanelTest::playTone() {
    const int row = stationList(*m_radio)->findRow(QStringLiteral("Ton"));
    QVERIFY(row >= 0);
    stationList(*m_radio)->selectRow(row);
    QTest::mouseClick(m_radio->windowHandle(), Qt::LeftButton, {},
                      windowPoint(playButton(*m_radio), playButton(*m_radio)->rect().center()));
    SPIN_COMPARE(statusLabel(*m_radio)->text(),
                 QStringLiteral("Status: Slusate Ton sa brzinom od 64 Kbit/s.."));
}

QPoint WebPanelTest::elementCentre(const QString& id) {
    const QVariantList xy =
        runScript(webPanel(*m_radio)->page(),
                  QStringLiteral("(function () { var r = document.getElementById('%1')"
                                 ".getBoundingClientRect(); return [r.left + r.width / 2,"
                                 " r.top + r.height / 2]; })()")
                      .arg(id))
            .toList();
    if (xy.size() != 2)
        return {};
    return windowPoint(webPanel(*m_radio), QPoint(xy[0].toInt(), xy[1].toInt()));
}

void WebPanelTest::startShowsListServerPage() {
    // The server answers its base address with index.html, whose body has a border.
    showStartPage();
    QCOMPARE(webPanel(*m_radio)->url(), QUrl(ListServerBase));
    QCOMPARE(webPanel(*m_radio)->title(), QStringLiteral("Lumra lista"));
    // Only the style went: the page's own width and colour stay as the page set them.
    QCOMPARE(
        runScript(webPanel(*m_radio)->page(), QStringLiteral("document.body.style.borderWidth"))
            .toString(),
        QStringLiteral("7px"));
    QCOMPARE(
        runScript(webPanel(*m_radio)->page(), QStringLiteral("document.body.style.borderColor"))
            .toString(),
        QStringLiteral("red"));
    // The panel fills Desni inside its bevel.
    QCOMPARE(webPanel(*m_radio)->geometry(),
             band(*m_radio, "Desni")->rect().adjusted(3, 3, -3, -3));
    QCOMPARE(m_radio.boxes.errors(), QStringList());
}

void WebPanelTest::followedLinkStaysInPanel_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("title");
    // second.html borders its body from a style sheet, third.html through border-style itself.
    QTest::newRow("plain link") << "plain"
                                << "second.html"
                                << "Druga";
    QTest::newRow("link asking for a new window") << "blank"
                                                  << "third.html"
                                                  << "Treca";
}

void WebPanelTest::followedLinkStaysInPanel() {
    QFETCH(QString, link);
    QFETCH(QString, target);
    QFETCH(QString, title);
    showStartPage();
    const QList<QWidget*> windowsBefore = QApplication::topLevelWidgets();
    const int qtWindowsBefore = QGuiApplication::allWindows().size();

    QSignalSpy loaded(webPanel(*m_radio), &QWebEngineView::loadFinished);
    const QPoint at = elementCentre(link);
    QVERIFY(!at.isNull());
    QTest::mouseClick(m_radio->windowHandle(), Qt::LeftButton, {}, at);
    QVERIFY2(waitForLoad(loaded, QUrl(m_server.base() + target)),
             qPrintable(webPanel(*m_radio)->url().toString()));
    QCOMPARE(webPanel(*m_radio)->title(), title);
    SPIN_COMPARE(bodyBorder(webPanel(*m_radio)), NoBorder);
    QCOMPARE(QApplication::topLevelWidgets(), windowsBefore);
    QCOMPARE(QGuiApplication::allWindows().size(), qtWindowsBefore);
    QCOMPARE(m_radio.boxes.errors(), QStringList());
}

void WebPanelTest::documentKinds_data() {
    QTest::addColumn<QString>("path");        // under the server's base; empty: a closed port
    QTest::addColumn<QString>("contentType"); // how the shown document's type ends
    QTest::addColumn<QStringList>("errors");
    const QStringList notSupported{QStringLiteral("Interface not supported.")};
    QTest::newRow("SVG document") << "picture.svg"
                                  << "image/svg+xml" << notSupported;
    QTest::newRow("XML document, shown with an XHTML body") << "data.xml"
                                                            << "/xml" << notSupported;
    QTest::newRow("HTML document") << "second.html"
                                   << "/html" << QStringList();
    QTest::newRow("missing page: the server's error page") << "nothing-here.html"
                                                           << "/html" << QStringList();
    QTest::newRow("unreachable server: the engine's error page") << ""
                                                                 << "" << QStringList();
}

void WebPanelTest::documentKinds() {
    QFETCH(QString, path);
    QFETCH(QString, contentType);
    QFETCH(QStringList, errors);
    showStartPage();

    QString url = m_server.base() + path;
    if (path.isEmpty()) {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        url = QStringLiteral("http://127.0.0.1:%1/").arg(closed.serverPort());
    }
    QSignalSpy loaded(webPanel(*m_radio), &QWebEngineView::loadFinished);
    webPanel(*m_radio)->Navigate(url);
    SPIN_VERIFY(!loaded.isEmpty());
    // Answers of one script world come back in order: once this one is back, so is the border
    // script's, and its error box has been shown or not.
    runScript(webPanel(*m_radio)->page(), QStringLiteral("0"), QWebEngineScript::ApplicationWorld);
    QCOMPARE(m_radio.boxes.errors(), errors);
    QCOMPARE(m_radio.boxes.messages(), QStringList());
    QCOMPARE(webPanel(*m_radio)->url(), QUrl(url));
    if (!contentType.isEmpty()) {
        // The document stays shown as it came.
        const QString shown =
            runScript(webPanel(*m_radio)->page(), QStringLiteral("document.contentType"))
                .toString();
        QVERIFY2(shown.endsWith(contentType), qPrintable(shown));
    }
    if (errors.isEmpty() && !path.isEmpty())
        SPIN_COMPARE(bodyBorder(webPanel(*m_radio)), NoBorder);
}

void WebPanelTest::ctrlNIsSwallowedEverywhere_data() {
    QTest::addColumn<QString>("focus");
    QTest::newRow("page") << "page";
    QTest::newRow("station list") << "list";
    QTest::newRow("Play button") << "play";
}

void WebPanelTest::ctrlNIsSwallowedEverywhere() {
    QFETCH(QString, focus);
    showStartPage();
    // A shortcut would fire before any key press reaches the filter.
    for (QAction* action : m_radio->findChildren<QAction*>())
        QVERIFY(!action->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_N)));

    QWidget* target = focus == QLatin1String("page") ? webPanel(*m_radio)->focusProxy()
                      : focus == QLatin1String("list")
                          ? static_cast<QWidget*>(stationList(*m_radio))
                          : playButton(*m_radio);
    QVERIFY(target);
    target->setFocus(Qt::OtherFocusReason);
    SPIN_VERIFY(target->hasFocus());
    InputRecorder recorder(target);

    QWindow* window = m_radio->windowHandle();
    QTest::keyClick(window, Qt::Key_N, Qt::ControlModifier);
    QTest::keyClick(window, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    // Then keys that must pass: once they are through, the ones before them would be too.
    QTest::keyClick(window, Qt::Key_M, Qt::ControlModifier);
    QTest::keyClick(window, Qt::Key_N);

    SPIN_VERIFY(recorder.keys.contains(QKeyCombination(Qt::Key_N)));
    QVERIFY(recorder.keys.contains(Qt::ControlModifier | Qt::Key_M));
    QVERIFY(!recorder.keys.contains(Qt::ControlModifier | Qt::Key_N));
    QVERIFY(!recorder.keys.contains(Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_N));
    if (focus == QLatin1String("page")) {
        SPIN_VERIFY(pageSeen(webPanel(*m_radio)).contains(QStringLiteral("keydown:n")));
        const QStringList seen = pageSeen(webPanel(*m_radio));
        QVERIFY2(seen.contains(QStringLiteral("keydown:m:ctrl")), qPrintable(seen.join(u' ')));
        QVERIFY2(!seen.contains(QStringLiteral("keydown:n:ctrl")), qPrintable(seen.join(u' ')));
        QVERIFY2(!seen.contains(QStringLiteral("keydown:N:ctrl")), qPrintable(seen.join(u' ')));
    } else {
        QCOMPARE(pageSeen(webPanel(*m_radio)), QStringList());
    }
}

void WebPanelTest::rightPressInsidePageIsSwallowed_data() {
    QTest::addColumn<bool>("doubleClick");
    QTest::newRow("press and release") << false;
    QTest::newRow("double-click") << true;
}

void WebPanelTest::rightPressInsidePageIsSwallowed() {
    QFETCH(bool, doubleClick);
    showStartPage();
    QWindow* window = m_radio->windowHandle();
    const QPoint at = elementCentre(QStringLiteral("pad"));
    QVERIFY(!at.isNull());

    if (doubleClick)
        QTest::mouseDClick(window, Qt::RightButton, {}, at);
    else
        QTest::mouseClick(window, Qt::RightButton, {}, at);
    QVERIFY(!visibleMenuExists());
    // A left click passes: once the page has it, it would have had the right one too.
    QTest::mouseClick(window, Qt::LeftButton, {}, at);
    SPIN_VERIFY(pageSeen(webPanel(*m_radio)).contains(QStringLiteral("mousedown:0")));

    const QStringList seen = pageSeen(webPanel(*m_radio));
    QVERIFY2(!seen.contains(QStringLiteral("mousedown:2")), qPrintable(seen.join(u' ')));
    QVERIFY2(!seen.contains(QStringLiteral("contextmenu")), qPrintable(seen.join(u' ')));
    QCOMPARE(seen.count(QStringLiteral("mousedown:0")), 1);
    // The releases are not filtered: the page hears each one.
    QCOMPARE(seen.count(QStringLiteral("mouseup:2")), doubleClick ? 2 : 1);
    QVERIFY(!visibleMenuExists());
}

void WebPanelTest::contextMenuKeyReachesPage() {
    showStartPage();
    webPanel(*m_radio)->setFocus(Qt::OtherFocusReason);
    SPIN_VERIFY(webPanel(*m_radio)->focusProxy()->hasFocus());
    QTest::keyClick(m_radio->windowHandle(), Qt::Key_Menu);
    SPIN_VERIFY(pageSeen(webPanel(*m_radio)).contains(QStringLiteral("contextmenu")));
    // The page hears it; the engine shows no menu of its own.
    spinUntil([] { return false; }, 200);
    QVERIFY(!visibleMenuExists());
}

void WebPanelTest::rightPressOnListReachesList() {
    showStartPage();
    InputRecorder recorder(stationList(*m_radio)->viewport());
    const QPoint at = windowPoint(stationList(*m_radio)->viewport(),
                                  stationList(*m_radio)->viewport()->rect().center());
    QTest::mouseClick(m_radio->windowHandle(), Qt::RightButton, {}, at);
    SPIN_COMPARE(recorder.rightPresses, 1);
    SPIN_COMPARE(recorder.contextMenus, 1);
    QCOMPARE(pageSeen(webPanel(*m_radio)), QStringList());
}

void WebPanelTest::minimisedWindowReleasesPage_data() {
    QTest::addColumn<QString>("path"); // the page shown when the window is minimised
    QTest::addColumn<QString>("title");
    // index.html borders its body inline, second.html from a style sheet: either way the border
    // is back in the reloaded document until the rule runs again.
    QTest::newRow("start page") << ""
                                << "Lumra lista";
    QTest::newRow("page navigated to later") << "second.html"
                                             << "Druga";
}

void WebPanelTest::minimisedWindowReleasesPage() {
    QFETCH(QString, path);
    QFETCH(QString, title);
    showStartPage();
    WebPanel* web = webPanel(*m_radio);
    const QUrl url(m_server.base() + path);
    if (!path.isEmpty()) {
        QSignalSpy loaded(web, &QWebEngineView::loadFinished);
        web->Navigate(url.toString());
        QVERIFY(waitForLoad(loaded, url));
        SPIN_COMPARE(bodyBorder(web), NoBorder);
    }
    const qint64 rendererBefore = web->page()->renderProcessPid();
    QVERIFY(rendererBefore > 0);

    // Minimised, the page lets its renderer go.
    m_radio->showMinimized();
    SPIN_COMPARE(web->page()->lifecycleState(), QWebEnginePage::LifecycleState::Discarded);
    SPIN_COMPARE(web->page()->renderProcessPid(), qint64(0));
    QVERIFY(spinUntil([&] { return kill(pid_t(rendererBefore), 0) != 0; }));

    // Shown again, the same address loads anew in a new renderer, its border rule applied again.
    QSignalSpy reloaded(web, &QWebEngineView::loadFinished);
    m_radio->showNormal();
    QVERIFY(QTest::qWaitForWindowExposed(m_radio.get()));
    SPIN_VERIFY(!reloaded.isEmpty());
    QCOMPARE(web->page()->lifecycleState(), QWebEnginePage::LifecycleState::Active);
    QCOMPARE(web->url(), url);
    QCOMPARE(web->title(), title);
    SPIN_VERIFY(web->page()->renderProcessPid() > 0);
    QVERIFY(web->page()->renderProcessPid() != rendererBefore);
    SPIN_COMPARE(bodyBorder(web), NoBorder);
    QCOMPARE(m_radio.boxes.errors(), QStringList());
}

// A window that is minimised and shown again at once (or whose state a window manager flips
// back and forth) keeps its page: no reload, the same renderer, the border still off.
void WebPanelTest::quickMinimiseAndRestoreKeepsPage() {
    showStartPage();
    WebPanel* web = webPanel(*m_radio);
    const qint64 renderer = web->page()->renderProcessPid();
    QVERIFY(renderer > 0);
    QSignalSpy loaded(web, &QWebEngineView::loadFinished);
    for (int flip = 0; flip < 3; ++flip) {
        m_radio->showMinimized();
        QTest::qWait(20); // real time: flips faster than SettleTime
        m_radio->showNormal();
        QTest::qWait(20); // real time: flips faster than SettleTime
    }
    QTest::qWait(2 * WebPanel::SettleTime); // negative check: the page is not let go
    QCOMPARE(web->page()->lifecycleState(), QWebEnginePage::LifecycleState::Active);
    QCOMPARE(web->page()->renderProcessPid(), renderer);
    QCOMPARE(loaded.count(), 0);
    QCOMPARE(bodyBorder(web), NoBorder);
}

void WebPanelTest::javaScriptDialogsAreNotBoxes_data() {
    QTest::addColumn<QString>("query"); // what dialogs.html asks
    QTest::addColumn<QString>("title"); // the answers it got
    QTest::newRow("alert() 500 times in a row") << "alert"
                                                << "answered alerts";
    QTest::newRow("confirm(): as if dismissed") << "confirm"
                                                << "answered false";
    QTest::newRow("prompt(): as if dismissed") << "prompt"
                                               << "answered null";
}

void WebPanelTest::javaScriptDialogsAreNotBoxes() {
    QFETCH(QString, query);
    QFETCH(QString, title);
    showStartPage();
    BoxCloser boxes;
    QVERIFY(showPage(QStringLiteral("dialogs.html?") + query));
    SPIN_COMPARE(webPanel(*m_radio)->title(), title);
    QCOMPARE(boxes.shown, 0);
    QCOMPARE(m_radio.boxes.boxes.size(), 0);
}

// A page whose beforeunload handler asks the listener to stay: the question is not shown and the
// listener leaves, as with a page that does not ask.
void WebPanelTest::leavingAPageThatAsksIsNotHeldUp() {
    showStartPage();
    BoxCloser boxes;
    QVERIFY(showPage(QStringLiteral("leave.html")));
    // The border rule moves the link once it runs (after the load, later on a loaded machine):
    // its place is taken after that.
    SPIN_COMPARE(bodyBorder(webPanel(*m_radio)), NoBorder);
    // The engine asks only on a page the listener has used: the click is that.
    QSignalSpy loaded(webPanel(*m_radio), &QWebEngineView::loadFinished);
    clickElement(QStringLiteral("plain"));
    QVERIFY2(waitForLoad(loaded, QUrl(m_server.base() + QStringLiteral("second.html"))),
             qPrintable(webPanel(*m_radio)->url().toString()));
    SPIN_COMPARE(webPanel(*m_radio)->title(), QStringLiteral("Druga"));
    QCOMPARE(boxes.shown, 0);
    QCOMPARE(m_radio.boxes.boxes.size(), 0);
}

// A page that calls alert() for as long as it is shown: the window goes on, a station plays.
void WebPanelTest::endlessAlertsLeaveWindowUsable() {
    showStartPage();
    BoxCloser boxes;
    PageLogCounter alerts(QStringLiteral("alert() of"));
    webPanel(*m_radio)->Navigate(m_server.base() + QStringLiteral("dialogs.html?endless"));
    SPIN_VERIFY(alerts.count() > 100);
    playTone();
    const int whilePlaying = alerts.count();
    SPIN_VERIFY(alerts.count() > whilePlaying + 100);
    QCOMPARE(engine(*m_radio)->playState(), int(MediaEngine::wmppsPlaying));
    QCOMPARE(boxes.shown, 0);
    QCOMPARE(m_radio.boxes.boxes.size(), 0);
}

// The pages that load a document anew, without end.
const QStringList SelfLoading{QStringLiteral("reload.svg"), QStringLiteral("ping.svg"),
                              QStringLiteral("wander.svg?0")};

void WebPanelTest::notHtmlDocumentReportedOncePerAddress_data() {
    QTest::addColumn<QStringList>("steps"); // pages shown one after another
    QTest::addColumn<int>("boxes");
    QTest::newRow("SVG that reloads itself") << QStringList{"reload.svg"} << 1;
    QTest::newRow("two SVGs that load each other") << QStringList{"ping.svg"} << 2;
    QTest::newRow("SVG under a new address at every load")
        << QStringList{"wander.svg?0"} << int(WebPanel::MaxReported);
    QTest::newRow("the same SVG again after an HTML page")
        << QStringList{"reload.svg", "second.html", "reload.svg"} << 2;
    QTest::newRow("two plain SVGs, one after the other")
        << QStringList{"picture.svg", "reload.svg"} << 2;
}

void WebPanelTest::notHtmlDocumentReportedOncePerAddress() {
    QFETCH(QStringList, steps);
    QFETCH(int, boxes);
    showStartPage();
    bool leavingSelfLoading = false;
    for (const QString& step : steps) {
        QSignalSpy loaded(webPanel(*m_radio), &QWebEngineView::loadFinished);
        const QUrl url(m_server.base() + step);
        webPanel(*m_radio)->Navigate(url.toString());
        // A load of the document before may still finish after the new address was asked for.
        if (SelfLoading.contains(step)) {
            SPIN_VERIFY(loaded.count() >= 10);
        } else if (leavingSelfLoading) {
            // The page's own reload, started while the new address loads, can win over it: the
            // engine then stays on the reloading page (seen on two cores under
            // AddressSanitizer). The address is asked for again until it is shown.
            QElapsedTimer asked;
            asked.start();
            QVERIFY(spinUntil([&] {
                if (!loaded.isEmpty() && webPanel(*m_radio)->url() == url)
                    return true;
                if (asked.elapsed() > 2000) {
                    webPanel(*m_radio)->Navigate(url.toString());
                    asked.restart();
                }
                return false;
            }));
        } else {
            QVERIFY(waitForLoad(loaded, url));
        }
        leavingSelfLoading = SelfLoading.contains(step);
        // Answers of one script world come back in order: once this one is back, so are the
        // border script's for every load before.
        runScript(webPanel(*m_radio)->page(), QStringLiteral("0"),
                  QWebEngineScript::ApplicationWorld);
    }
    // The last load's report may still be on its way from the renderer on a busy machine.
    const QStringList notSupported(boxes, QStringLiteral("Interface not supported."));
    SPIN_COMPARE(m_radio.boxes.errors(), notSupported);
}

void WebPanelTest::onlyWebAddressesAreFollowed_data() {
    QTest::addColumn<QString>("element"); // what is clicked on away.html; empty: a script
    QTest::addColumn<QString>("script");  // run in the page instead
    QTest::newRow("data: link asking for a new window") << "data-blank"
                                                        << "";
    QTest::newRow("window.open() of a data: document, clicked") << "open-data"
                                                                << "";
    QTest::newRow("link to the program's resources (qrc:)") << "qrc"
                                                            << "";
    QTest::newRow("link to a local file") << "file"
                                          << "";
    QTest::newRow("script going to qrc:") << ""
                                          << "location.href = 'qrc:/lumra/skin.qss'";
}

void WebPanelTest::onlyWebAddressesAreFollowed() {
    QFETCH(QString, element);
    QFETCH(QString, script);
    showStartPage();
    QVERIFY(showPage(QStringLiteral("away.html")));
    SPIN_COMPARE(bodyBorder(webPanel(*m_radio)), NoBorder); // the links in their final places
    const int qtWindowsBefore = QGuiApplication::allWindows().size();
    QSignalSpy urls(webPanel(*m_radio), &QWebEngineView::urlChanged);
    if (element.isEmpty())
        runScript(webPanel(*m_radio)->page(), script);
    else
        clickElement(element);
    // Then a link that is followed: once it is shown, the refused address would have been too.
    QSignalSpy loaded(webPanel(*m_radio), &QWebEngineView::loadFinished);
    clickElement(QStringLiteral("plain"));
    QVERIFY2(waitForLoad(loaded, QUrl(m_server.base() + QStringLiteral("second.html"))),
             qPrintable(webPanel(*m_radio)->url().toString()));
    for (const QList<QVariant>& change : urls)
        QCOMPARE(change.value(0).toUrl().scheme(), QStringLiteral("http"));
    SPIN_COMPARE(webPanel(*m_radio)->title(), QStringLiteral("Druga"));
    QCOMPARE(QGuiApplication::allWindows().size(), qtWindowsBefore);
    QCOMPARE(m_radio.boxes.boxes.size(), 0);
}

// Whether the engine runs its renderers in its sandbox here: for every user but root, unless the
// test's own environment turned the sandbox off.
bool WebPanelTest::sandboxOn() const {
    return geteuid() != 0 && !g_userDisabledSandbox && !m_userEngineFlags.contains("--no-sandbox");
}

// The renderer has both of the program's bounds: its data segment (RLIMIT_DATA, set by the
// program on the process) and its JavaScript heap (--max-old-space-size, which reaches a renderer
// on its command line). A renderer started directly (root) shows the flag in /proc/PID/cmdline;
// one forked from the engine's zygote (every other user) shows the zygote's command line there
// (Qt WebEngine 6.4), so the heap's bound as the page's own engine reports it counts for both.
void WebPanelTest::checkRendererBounds(qint64 renderer) {
    QVERIFY(renderer > 0);
    QCOMPARE(dataLimitOf(renderer), QStringLiteral("%1 %1 bytes").arg(WebPage::RendererDataLimit));
    const QByteArray heapFlag =
        "--js-flags=--max-old-space-size=" + QByteArray::number(JavaScriptHeapLimitMiB);
    const QList<QByteArray> arguments = commandLineOf(renderer);
    if (arguments.contains("--type=renderer"))
        QVERIFY2(arguments.contains(heapFlag), arguments.join(' ').constData());
    // V8's limit is the old generation's bound plus room for the young one (48 MiB here); its
    // own default on a 64-bit machine is 2-4 GiB.
    const qint64 heapLimit =
        runScript(webPanel(*m_radio)->page(), QStringLiteral("performance.memory.jsHeapSizeLimit"))
            .toLongLong();
    qInfo("renderer %lld: JavaScript heap limit %lld MiB; %s", renderer, heapLimit >> 20,
          arguments.join(' ').left(200).constData());
    QVERIFY2(heapLimit >= qint64(JavaScriptHeapLimitMiB) << 20 &&
                 heapLimit <= qint64(JavaScriptHeapLimitMiB + 128) << 20,
             qPrintable(QString::number(heapLimit)));
}

// Every renderer the page gets carries the bounds, also the one that replaces a released one;
// programs the window starts get the user's engine flags, not the program's.
void WebPanelTest::rendererHasMemoryBound() {
    showStartPage();
    const qint64 first = webPanel(*m_radio)->page()->renderProcessPid();
    checkRendererBounds(first);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"), m_userEngineFlagsSet);
    QCOMPARE(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"), m_userEngineFlags);
    // Nor does a browser started as root inherit a sandbox turned off for the program's engine.
    QCOMPARE(qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"), g_userDisabledSandbox);
    m_radio->showMinimized();
    SPIN_COMPARE(webPanel(*m_radio)->page()->renderProcessPid(), qint64(0));
    QSignalSpy reloaded(webPanel(*m_radio), &QWebEngineView::loadFinished);
    m_radio->showNormal();
    SPIN_VERIFY(!reloaded.isEmpty());
    SPIN_VERIFY(webPanel(*m_radio)->page()->renderProcessPid() > 0);
    const qint64 second = webPanel(*m_radio)->page()->renderProcessPid();
    QVERIFY(second != first);
    checkRendererBounds(second);
}

void WebPanelTest::rendererIsSandboxed_data() {
    QTest::addColumn<QByteArray>("kind"); // of namespace the renderer has for itself
    QTest::newRow("user namespace") << QByteArray("user");
    QTest::newRow("PID namespace") << QByteArray("pid");
    QTest::newRow("network namespace") << QByteArray("net");
}

// With the sandbox on, the renderer of a page runs under a seccomp filter, in namespaces of its
// own (it sees no other process and no network), with the program's bounds as without the
// sandbox. The run as an unprivileged user that root's suite adds (tst_webpanel_sandboxed) sets
// LUMRA_EXPECT_SANDBOX=1: there a sandbox that is off fails.
void WebPanelTest::rendererIsSandboxed() {
    QFETCH(QByteArray, kind);
    if (!sandboxOn()) {
        if (qEnvironmentVariableIsSet("LUMRA_EXPECT_SANDBOX"))
            QFAIL("the engine's sandbox is off in a run that should have it");
        QSKIP("the engine's sandbox is off here (root, or turned off by the environment); "
              "tst_webpanel_sandboxed runs this as an unprivileged user");
    }
    showStartPage();
    const qint64 renderer = webPanel(*m_radio)->page()->renderProcessPid();
    QVERIFY(renderer > 0);
    // Mode 2: a filter program (mode 1 is the old strict mode, 0 none).
    QCOMPARE(procStatusField(renderer, "Seccomp"), QByteArray("2"));
    const QByteArray own = namespaceOf(QCoreApplication::applicationPid(), kind.constData());
    const QByteArray its = namespaceOf(renderer, kind.constData());
    qInfo("renderer %lld in %s, the program in %s", renderer, its.constData(), own.constData());
    QVERIFY2(!own.isEmpty() && !its.isEmpty(), "/proc/PID/ns cannot be read");
    QVERIFY(its != own);
    checkRendererBounds(renderer);
}

void WebPanelTest::endedRendererLeavesEmptyPage_data() {
    QTest::addColumn<QString>("path"); // the page shown; empty: the start page, whose renderer
                                       // is killed
    QTest::newRow("JavaScript heap grown without end") << "hungry.html?heap";
    QTest::newRow("renderer killed") << "";
}

void WebPanelTest::endedRendererLeavesEmptyPage() {
    QFETCH(QString, path);
    showStartPage();
    playTone();
    WebPanel* web = webPanel(*m_radio);
    const qint64 renderer = web->page()->renderProcessPid();
    QVERIFY(renderer > 0);
    QSignalSpy ended(web->page(), &QWebEnginePage::renderProcessTerminated);
    if (path.isEmpty())
        QCOMPARE(kill(pid_t(renderer), SIGKILL), 0);
    else
        web->Navigate(m_server.base() + path);
    const QString runaway = waitUnlessRunaway(renderer, [&] { return !ended.isEmpty(); });
    QVERIFY2(runaway.isEmpty(), qPrintable(runaway));
    QVERIFY(ended.first().value(0).value<QWebEnginePage::RenderProcessTerminationStatus>() !=
            QWebEnginePage::NormalTerminationStatus);
    // An empty page in a new renderer.
    SPIN_VERIFY(web->url() == QUrl(QStringLiteral("about:blank")) &&
                web->page()->renderProcessPid() > 0);
    SPIN_COMPARE(runScript(web->page(), QStringLiteral("document.body.innerHTML")).toString(),
                 QString());
    QVERIFY(web->page()->renderProcessPid() != renderer);
    // The rest of the program played on, and the panel follows links again.
    QCOMPARE(engine(*m_radio)->playState(), int(MediaEngine::wmppsPlaying));
    QCOMPARE(statusLabel(*m_radio)->text(),
             QStringLiteral("Status: Slusate Ton sa brzinom od 64 Kbit/s.."));
    QVERIFY(showPage(QStringLiteral("second.html")));
    SPIN_COMPARE(bodyBorder(web), NoBorder);
    QCOMPARE(m_radio.boxes.boxes.size(), 0);
}

// Array buffers lie outside the JavaScript heap: the renderer's own bound refuses them, the
// page goes on without them.
void WebPanelTest::arrayBuffersStopAtTheBound() {
    showStartPage();
    playTone();
    WebPanel* web = webPanel(*m_radio);
    QSignalSpy ended(web->page(), &QWebEnginePage::renderProcessTerminated);
    QVERIFY(showPage(QStringLiteral("hungry.html?buffers")));
    const qint64 renderer = web->page()->renderProcessPid();
    const QString runaway = waitUnlessRunaway(renderer, [&] {
        return web->title().startsWith(QLatin1String("refused")) || !ended.isEmpty();
    });
    QVERIFY2(runaway.isEmpty(), qPrintable(runaway));
    if (!ended.isEmpty()) {
        // The engine may end the renderer instead: then the panel is empty.
        SPIN_COMPARE(web->url(), QUrl(QStringLiteral("about:blank")));
    } else {
        const QStringList title = web->title().split(u' ');
        QCOMPARE(title.value(0), QStringLiteral("refused"));
        const qint64 buffers = title.last().toLongLong();
        QVERIFY2(buffers > 0 && buffers * (16 << 20) <= WebPage::RendererDataLimit,
                 qPrintable(web->title()));
    }
    QCOMPARE(engine(*m_radio)->playState(), int(MediaEngine::wmppsPlaying));
    QCOMPARE(m_radio.boxes.boxes.size(), 0);
}

int main(int argc, char** argv) {
    g_userDisabledSandbox = qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX");
    const bool userEngineFlagsSet = qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS");
    const QByteArray userEngineFlags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    prepareWebEngineEnvironment();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumra Radio"));
    WebPanelTest test;
    test.setUserEngineFlags(userEngineFlagsSet, userEngineFlags);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_webpanel.moc"
