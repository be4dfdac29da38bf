#pragma once
// For tests that build the real main window: RadioFixture, one window over a saved list file in a
// temporary TEMP directory (with the listener's state directory), a list server address where
// nothing listens (so the saved copy is what is read), and a message presenter that records the
// boxes instead of showing them; and the window's controls found by their object names.

#include "app/radioapp.h"
#include "base/messagepresenter.h"
#include "playback/mediaengine.h"
#include "session/listeningsession.h"
#include "widgets/effectlabel.h"
#include "widgets/imagelist.h"
#include "widgets/picture.h"
#include "widgets/stationlist.h"
#include "window/bottombar.h"
#include "window/guard.h"
#include "window/radio.h"
#include "window/stationbrowser.h"
#ifdef LUMRA_WITH_WEBENGINE
#include "web/webpanel.h"
#endif

#include <QApplication>
#include <QByteArray>
#include <QContextMenuEvent>
#include <QEventLoop>
#include <QFile>
#include <QList>
#include <QMenu>
#include <QPushButton>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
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

// A control of the window by its object name; a failed test when there is none.
template <typename T = QWidget> T* control(const TRadio& radio, const char* name) {
    T* found = radio.findChild<T*>(QLatin1String(name));
    if (!found)
        qWarning("the window has no %s named %s", T::staticMetaObject.className(), name);
    return found;
}

inline StationList* stationList(const TRadio& radio) {
    return control<StationList>(radio, "Lista");
}
inline EffectLabel* statusLabel(const TRadio& radio) {
    return control<EffectLabel>(radio, "Status");
}
inline EffectLabel* newsLabel(const TRadio& radio) {
    return control<EffectLabel>(radio, "Novosti");
}
inline EffectLabel* homePageLabel(const TRadio& radio) {
    return control<EffectLabel>(radio, "Dravona");
}
inline EffectLabel* authorLabel(const TRadio& radio) {
    return control<EffectLabel>(radio, "Autor");
}
inline Picture* logo(const TRadio& radio) {
    return control<Picture>(radio, "Logo");
}
inline QPushButton* playButton(const TRadio& radio) {
    return control<QPushButton>(radio, "PlayBTN");
}
inline QPushButton* stopButton(const TRadio& radio) {
    return control<QPushButton>(radio, "StopBTN");
}
// BiH, CG, CRO, MK, SLO, SRB or OSTALI.
inline QPushButton* categoryButton(const TRadio& radio, const char* section) {
    return control<QPushButton>(radio, section);
}
// Vrh, Dugmici, Lijevi, Desni or Dno.
inline QFrame* band(const TRadio& radio, const char* name) {
    return control<QFrame>(radio, name);
}
// The program a window was built in (RadioApp owns the window's session), and its parts.
inline RadioApp& appOf(const TRadio& radio) {
    auto* app = qobject_cast<RadioApp*>(radio.session().parent());
    if (!app)
        qFatal("the window was not built by a RadioApp");
    return *app;
}
inline MediaEngine* engine(const TRadio& radio) {
    return &appOf(radio).engine();
}
inline QTimer* ticker(const TRadio& radio) {
    return control<QTimer>(radio, "Scroller");
}
inline ImageList* icons(const TRadio& radio) {
    return control<ImageList>(radio, "Slicice");
}
#ifdef LUMRA_WITH_WEBENGINE
inline WebPanel* webPanel(const TRadio& radio) {
    return control<WebPanel>(radio, "web");
}
#endif

// For its lifetime, the station list's fills let the waiting events run after every row, as a
// fill of a list long enough to take seconds would: ticks, clicks and a close come in the
// middle of a fill.
class EventsAfterEveryRow {
public:
    EventsAfterEveryRow()
        : m_slice(listFillSlicer().sliceMilliseconds()) {
        listFillSlicer().setSliceMilliseconds(0);
    }
    ~EventsAfterEveryRow() { listFillSlicer().setSliceMilliseconds(m_slice); }
    EventsAfterEveryRow(const EventsAfterEveryRow&) = delete;
    EventsAfterEveryRow& operator=(const EventsAfterEveryRow&) = delete;

private:
    int m_slice;
};

// One main window over a saved list, the way every window test builds it (in a RadioApp, as the
// program does): the saved copy is
// written (list) and the boxes recorded (boxes) before start() makes the window; the window
// goes before the boxes and the list.
class RadioFixture {
public:
    SavedList list;
    RecordingPresenter boxes;

    // Makes the window (anew: an earlier one goes first); its FormCreate has run.
    TRadio& start() {
        m_app.reset();
        m_app = std::make_unique<RadioApp>();
        return m_app->window();
    }
    // start(), shown and exposed (active too when asked).
    TRadio& show(bool active = false) {
        TRadio& radio = start();
        radio.show();
        if (!QTest::qWaitForWindowExposed(&radio))
            qWarning("the window was not exposed");
        if (active) {
            radio.activateWindow();
            if (!QTest::qWaitForWindowActive(&radio))
                qWarning("the window did not become active");
        }
        return radio;
    }
    void reset() { m_app.reset(); }
    // The program around the window (its tray, media controls, song alerts).
    RadioApp& app() const { return *m_app; }

    TRadio* get() const { return m_app ? m_app->windowIfAlive() : nullptr; }
    TRadio* operator->() const { return get(); }
    TRadio& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }

private:
    std::unique_ptr<RadioApp> m_app;
};

// The rows of the list as (caption, link) texts.
inline QStringList listRows(const TRadio& radio) {
    QStringList rows;
    const StationList* list = stationList(radio);
    for (int i = 0; i < list->rowCount(); ++i)
        rows << list->captionAt(i) + QLatin1Char('\t') + list->linkAt(i);
    return rows;
}

inline QList<QPushButton*> categoryButtons(const TRadio& radio) {
    QList<QPushButton*> buttons;
    for (const char* name : {"BiH", "CG", "CRO", "MK", "SLO", "SRB", "OSTALI"})
        buttons << categoryButton(radio, name);
    return buttons;
}

// The names of the pressed category buttons.
inline QStringList pressedCategories(const TRadio& radio) {
    QStringList pressed;
    for (QPushButton* b : categoryButtons(radio))
        if (b->isChecked())
            pressed << b->objectName();
    return pressed;
}

// Opens the station list's menu on row as a right click does, and returns it (visible, or a
// warning that it did not open).
inline QMenu* openListMenu(const TRadio& radio, int row) {
    StationList* lista = stationList(radio);
    const QPoint at = lista->rowRect(row).center();
    QTest::mousePress(lista->viewport(), Qt::RightButton, Qt::NoModifier, at);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, lista->viewport()->mapToGlobal(at));
    QApplication::sendEvent(lista->viewport(), &event);
    QTest::mouseRelease(lista->viewport(), Qt::RightButton, Qt::NoModifier, at);
    QMenu* menu = control<QMenu>(radio, "ListMenu");
    if (!QTest::qWaitFor([menu] { return menu->isVisible(); }))
        qWarning("the list's menu did not open");
    return menu;
}
