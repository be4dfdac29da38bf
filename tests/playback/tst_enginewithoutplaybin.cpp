// A machine without GStreamer's playbin: making the engine fails with RadioError, so the
// window is never made (the program then ends with "Application Error").

#include "base/radioerror.h"
#include "playback/mediaengine.h"

#include <QTemporaryDir>
#include <QTest>

class TestEngineWithoutPlaybin : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Before GStreamer starts in this process: no plug-ins anywhere, a registry of our own.
        QVERIFY(m_dir.isValid());
        qputenv("GST_PLUGIN_SYSTEM_PATH_1_0", m_dir.filePath(QStringLiteral("none")).toUtf8());
        qputenv("GST_PLUGIN_SYSTEM_PATH", m_dir.filePath(QStringLiteral("none")).toUtf8());
        qputenv("GST_PLUGIN_PATH_1_0", "");
        qputenv("GST_PLUGIN_PATH", "");
        qputenv("GST_REGISTRY_1_0", m_dir.filePath(QStringLiteral("registry.bin")).toUtf8());
        qputenv("GST_REGISTRY", m_dir.filePath(QStringLiteral("registry.bin")).toUtf8());
    }

    void constructorThrows() {
        for (int attempt = 0; attempt < 2; ++attempt) {
            bool threw = false;
            try {
                MediaEngine engine;
            } catch (const RadioError& e) {
                threw = true;
                QVERIFY2(e.message().contains(QStringLiteral("playbin")), qPrintable(e.message()));
            }
            QVERIFY(threw);
        }
    }

private:
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestEngineWithoutPlaybin)
#include "tst_enginewithoutplaybin.moc"
