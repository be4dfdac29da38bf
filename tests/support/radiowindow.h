#pragma once
// For tests that build the real main window: a temporary TEMP directory holding the saved list
// file (and the listener's state directory), a list server address where nothing listens (so the
// saved copy is what is read), and a message presenter that records the boxes instead of showing
// them.

#include "base/messagepresenter.h"
#include "window/guard.h"
#include "window/radio.h"

#include <QByteArray>
#include <QEventLoop>
#include <QFile>
#include <QList>
#include <QPushButton>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <functional>
#include <memory>

struct RecordedBox {
    enum Kind { Message, Error };
    Kind kind;
    QString text;
    bool windowVisible; // whether the main window was on screen when the box came
};

class RecordingPresenter : public MessagePresenter {
public:
    RecordingPresenter() { setMessagePresenter(this); }
    ~RecordingPresenter() override { setMessagePresenter(nullptr); }

    void message(const QString& text) override { record(RecordedBox::Message, text); }
    void error(const QString& text) override { record(RecordedBox::Error, text); }
    [[noreturn]] void fatal(const QString& text, int) override {
        qFatal("unexpected fatal box: %s", qPrintable(text));
    }

    QStringList messages() const { return texts(RecordedBox::Message); }
    QStringList errors() const { return texts(RecordedBox::Error); }

    QList<RecordedBox> boxes;
    // Run while a box is "open", as a modal box's own event loop would run; empty: none.
    std::function<void()> whileOpen;
    int openMilliseconds = 0;
    // Closes the box early once this holds (checked every 10 ms); a slow build such as the
    // sanitizer one then waits as long as it needs, up to openMilliseconds.
    std::function<bool()> closeWhen;

private:
    void record(RecordedBox::Kind kind, const QString& text) {
        boxes.append({kind, text, Radio && Radio->isVisible()});
        if (whileOpen)
            whileOpen();
        if (openMilliseconds > 0) {
            QEventLoop loop;
            QTimer::singleShot(openMilliseconds, &loop, &QEventLoop::quit);
            QTimer poll;
            if (closeWhen) {
                QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
                    if (closeWhen())
                        loop.quit();
                });
                poll.start(10);
            }
            loop.exec();
        }
    }
    QStringList texts(RecordedBox::Kind kind) const {
        QStringList out;
        for (const RecordedBox& box : boxes)
            if (box.kind == kind)
                out << box.text;
        return out;
    }
};

// A saved list file in a temporary TEMP directory; the list server is unreachable.
class SavedList {
public:
    SavedList() {
        qputenv("TEMP", m_dir.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toLocal8Bit());
        qputenv("XDG_CACHE_HOME", m_dir.filePath(QStringLiteral("cache")).toLocal8Bit());
        qputenv("XDG_STATE_HOME", m_dir.filePath(QStringLiteral("state")).toLocal8Bit());
        qputenv("LUMRA_LIST_SERVER", "http://127.0.0.1:1/");
        qputenv("LUMRA_CONNECT_TIMEOUT", "2");
        qunsetenv("LUMRA_MESSAGE_BOX_ECHO");
    }
    QString path() const { return m_dir.filePath(QStringLiteral("lista.dat")); }
    void write(const QByteArray& bytes) const {
        QFile file(path());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), bytes.size());
    }
    void writeFixture(const QString& name) const {
        QFile fixture(QStringLiteral(LUMRA_SOURCE_DIR "/tests/fixtures/window/") + name);
        QVERIFY2(fixture.open(QIODevice::ReadOnly), qPrintable(fixture.fileName()));
        write(fixture.readAll());
    }
    void remove() const { QFile::remove(path()); }

private:
    QTemporaryDir m_dir;
};

// The rows of the list as (caption, link) texts.
inline QStringList listRows(const TRadio& radio) {
    QStringList rows;
    QTreeWidget* list = radio.Lista;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        rows << list->topLevelItem(i)->text(0) + QLatin1Char('\t') + list->topLevelItem(i)->text(1);
    return rows;
}

inline QList<QPushButton*> categoryButtons(const TRadio& radio) {
    return {radio.BiH, radio.CG, radio.CRO, radio.MK, radio.SLO, radio.SRB, radio.OSTALI};
}

// The names of the pressed category buttons.
inline QStringList pressedCategories(const TRadio& radio) {
    QStringList pressed;
    for (QPushButton* b : categoryButtons(radio))
        if (b->isChecked())
            pressed << b->objectName();
    return pressed;
}
