// The flags the program starts the web engine with: the user's own flags kept, first and as
// they are; the program's own added only where the user gave none of that name; which zygotes
// the engine keeps with its sandbox on and off.

#include "web/webengineenvironment.h"

#include <QtTest>

class EngineFlagsTest : public QObject {
    Q_OBJECT

private slots:
    void flags_data();
    void flags();
    void switchNames_data();
    void switchNames();
    void rendererAccessibility_data();
    void rendererAccessibility();
    void noAssistiveTechnologyWithoutOne();
};

void EngineFlagsTest::flags_data() {
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<bool>("sandboxOn");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray heap = "--js-flags=--max-old-space-size=512";
    QTest::newRow("none, sandbox on") << QByteArray() << true << heap + " --no-unsandboxed-zygote";
    QTest::newRow("none, sandbox off") << QByteArray() << false << heap + " --no-zygote";
    QTest::newRow("user's flags first")
        << QByteArray("  --lang=hr --force-dark-mode ") << true
        << "--lang=hr --force-dark-mode " + heap + " --no-unsandboxed-zygote";
    // The user's JavaScript flags take the place of the heap bound.
    QTest::newRow("user's js-flags") << QByteArray("--js-flags=--jitless") << true
                                     << QByteArray("--js-flags=--jitless --no-unsandboxed-zygote");
    QTest::newRow("user's zygote flag, sandbox on")
        << QByteArray("--no-unsandboxed-zygote") << true << "--no-unsandboxed-zygote " + heap;
    QTest::newRow("user's zygote flag, sandbox off")
        << QByteArray("--no-zygote --no-sandbox") << false << "--no-zygote --no-sandbox " + heap;
    // A longer switch that begins with a name is another switch.
    QTest::newRow("look-alike") << QByteArray("--js-flags-extra=1 --no-zygote-sandbox") << false
                                << "--js-flags-extra=1 --no-zygote-sandbox " + heap +
                                       " --no-zygote";
}

void EngineFlagsTest::flags() {
    QFETCH(QByteArray, user);
    QFETCH(bool, sandboxOn);
    QFETCH(QByteArray, expected);
    QCOMPARE(webEngineFlags(user, sandboxOn), expected);
}

void EngineFlagsTest::switchNames_data() {
    QTest::addColumn<QByteArray>("flags");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("has");
    QTest::newRow("alone") << QByteArray("--a --no-zygote") << QByteArray("--no-zygote") << true;
    QTest::newRow("with value") << QByteArray("--js-flags=--x") << QByteArray("--js-flags") << true;
    QTest::newRow("longer name") << QByteArray("--no-zygote-sandbox") << QByteArray("--no-zygote")
                                 << false;
    QTest::newRow("inside a value")
        << QByteArray("--js-flags=--no-zygote") << QByteArray("--no-zygote") << false;
    QTest::newRow("empty") << QByteArray() << QByteArray("--no-zygote") << false;
}

void EngineFlagsTest::switchNames() {
    QFETCH(QByteArray, flags);
    QFETCH(QByteArray, name);
    QFETCH(bool, has);
    QCOMPARE(hasEngineSwitch(flags, name), has);
}

void EngineFlagsTest::rendererAccessibility_data() {
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("added") << QByteArray("--a") << QByteArray("--a --force-renderer-accessibility");
    QTest::newRow("alone") << QByteArray() << QByteArray("--force-renderer-accessibility");
    QTest::newRow("the user's own") << QByteArray("--force-renderer-accessibility=complete")
                                    << QByteArray("--force-renderer-accessibility=complete");
    QTest::newRow("turned off by the user") << QByteArray("--disable-renderer-accessibility")
                                            << QByteArray("--disable-renderer-accessibility");
}

void EngineFlagsTest::rendererAccessibility() {
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, expected);
    QCOMPARE(withRendererAccessibility(user), expected);
}

// No accessibility bus (no session bus at all here) and Qt's accessibility not forced on: the
// renderer builds no tree; forced on, it does.
void EngineFlagsTest::noAssistiveTechnologyWithoutOne() {
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/lumra-test-bus");
    qunsetenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
    QVERIFY(!assistiveTechnologyActive());
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    QVERIFY(assistiveTechnologyActive());
    qunsetenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
}

QTEST_GUILESS_MAIN(EngineFlagsTest)
#include "tst_engineflags.moc"
