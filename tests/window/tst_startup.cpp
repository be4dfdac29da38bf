// The startup sequence as the list file steers it: the outdated-version box and the notice in
// that order and before the window shows, the window size from Visina and Sirina, a bad size
// in the standard error box with the window opening all the same, and one real message box.

#include "radiowindow.h"

#include "widgets/effectlabel.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

namespace {

const QString Outdated = QStringLiteral(
    "Koristite stariju verziju Lumra Radija. Molimo vas da skinite novu verziju sa sajta..");

QByteArray infoList(const QByteArray& version, const QByteArray& notice, const QByteArray& height,
                    const QByteArray& width) {
    return "[INFO]\r\nVerzija=" + version + "\r\nInfo=Vijesti\r\nPoruka=" + notice +
           "\r\nVisina=" + height + "\r\nSirina=" + width +
           "\r\n[BiH]\r\nRadio 1=http://127.0.0.1/r1.mp3\r\n";
}

} // namespace

class StartupTest : public QObject {
    Q_OBJECT

private slots:
    void boxes_data();
    void boxes();
    void windowSize_data();
    void windowSize();
    void badSizeShowsTheErrorAndTheWindowOpens();
    void realBoxIsShownAndClosed();
};

void StartupTest::boxes_data() {
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<QByteArray>("notice");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("current, no notice") << QByteArray("v1.1") << QByteArray() << QStringList{};
    QTest::newRow("outdated") << QByteArray("v1.2") << QByteArray() << QStringList{Outdated};
    QTest::newRow("case differs") << QByteArray("V1.1") << QByteArray() << QStringList{Outdated};
    QTest::newRow("empty version differs")
        << QByteArray() << QByteArray("Pozdrav") << QStringList{Outdated, "Pozdrav"};
    QTest::newRow("outdated and notice, in that order")
        << QByteArray("v2.0") << QByteArray("Nova lista je tu!")
        << QStringList{Outdated, "Nova lista je tu!"};
    QTest::newRow("notice only") << QByteArray("v1.1") << QByteArray("Pozdrav")
                                 << QStringList{"Pozdrav"};
}

void StartupTest::boxes() {
    QFETCH(QByteArray, version);
    QFETCH(QByteArray, notice);
    QFETCH(QStringList, expected);
    SavedList list;
    list.write(infoList(version, notice, "", ""));
    RecordingPresenter boxes;
    QString statusAtFirstBox;
    boxes.whileOpen = [&] {
        if (statusAtFirstBox.isEmpty())
            statusAtFirstBox = Radio->Status->text();
    };
    TRadio radio;
    QCOMPARE(boxes.messages(), expected);
    QVERIFY(boxes.errors().isEmpty());
    for (const RecordedBox& box : boxes.boxes)
        QVERIFY(!box.windowVisible); // before the window shows
    if (!expected.isEmpty())         // the list was filled before the boxes came
        QCOMPARE(statusAtFirstBox, QStringLiteral("Status: Lista uspjesno ucitana.."));
}

void StartupTest::windowSize_data() {
    QTest::addColumn<QByteArray>("height");
    QTest::addColumn<QByteArray>("width");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("stored") << QByteArray() << QByteArray() << QSize(671, 492);
    QTest::newRow("decimal") << QByteArray("600") << QByteArray("800") << QSize(800, 600);
    QTest::newRow("hex height") << QByteArray("$258") << QByteArray("800") << QSize(800, 600);
    QTest::newRow("0x and blanks")
        << QByteArray("0x258") << QByteArray("  +800") << QSize(800, 600);
    QTest::newRow("height only") << QByteArray("400") << QByteArray() << QSize(671, 400);
}

void StartupTest::windowSize() {
    QFETCH(QByteArray, height);
    QFETCH(QByteArray, width);
    QFETCH(QSize, expected);
    SavedList list;
    list.write(infoList("v1.1", "", height, width));
    RecordingPresenter boxes;
    TRadio radio;
    QVERIFY(boxes.boxes.isEmpty());
    QCOMPARE(radio.size(), expected);
    // Still not resizable, and the bottom bar sits at the new bottom.
    QCOMPARE(radio.minimumSize(), expected);
    QCOMPARE(radio.maximumSize(), expected);
    QCOMPARE(radio.Dno->geometry(), QRect(0, expected.height() - 23, expected.width(), 23));
}

void StartupTest::badSizeShowsTheErrorAndTheWindowOpens() {
    SavedList list;
    list.write(infoList("v1.2", "Pozdrav", "abc", "800"));
    RecordingPresenter boxes;
    TRadio radio;
    QCOMPARE(boxes.messages(), (QStringList{Outdated, "Pozdrav"}));
    QCOMPARE(boxes.errors(), QStringList{"'abc' is not a valid integer value."});
    // The rest of the sequence is skipped: Sirina is not applied.
    QCOMPARE(radio.size(), QSize(671, 492));
    radio.show();
    QVERIFY(QTest::qWaitForWindowExposed(&radio));
    QCOMPARE(radio.Lista->topLevelItemCount(), 1);
}

void StartupTest::realBoxIsShownAndClosed() {
    SavedList list;
    // The notice is the list server's text: markup in it is shown as written.
    list.write(infoList("v1.1", "Dobro <b>dosli</b>!", "", ""));
    setMessagePresenter(nullptr); // the program's own boxes
    struct Seen {
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::Critical;
        int buttons = 0;
        QString button;
        Qt::TextFormat format = Qt::AutoText;
    } seen;
    QTimer poll;
    poll.setInterval(20);
    connect(&poll, &QTimer::timeout, this, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible())
                continue;
            seen = {box->windowTitle(),
                    box->text(),
                    box->icon(),
                    int(box->buttons().size()),
                    box->buttons().value(0) ? box->buttons().value(0)->text() : QString(),
                    box->textFormat()};
            box->button(QMessageBox::Ok)->click();
        }
    });
    poll.start();
    TRadio radio;
    poll.stop();
    QCOMPARE(seen.text, QStringLiteral("Dobro <b>dosli</b>!"));
    QCOMPARE(seen.format, Qt::PlainText);
    QCOMPARE(seen.title, QStringLiteral("Lumra Radio"));
    QCOMPARE(seen.icon, QMessageBox::NoIcon);
    QCOMPARE(seen.buttons, 1);
    QCOMPARE(seen.button.remove(u'&'), QStringLiteral("OK"));
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumra Radio"));
    StartupTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startup.moc"
