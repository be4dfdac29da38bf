// The station list at start and after category clicks, over saved list files; fills that are
// overtaken by a click or by closing the window.

#include "fileopens.h"
#include "radiowindow.h"

#include "widgets/effectlabel.h"
#include "widgets/imagelist.h"
#include "window/radio.h"

#include <QAccessible>
#include <QApplication>
#include <QPointer>
#include <QtTest>

namespace {

const QString Bullet = QStringLiteral("\u2022 ");

// Rows of all-sections.dat by section, as caption TAB link, in file order.
QStringList sectionRows(const QString& section) {
    static const QHash<QString, QStringList> rows = {
        {u"LINKS"_qs,
         {Bullet + QString(u"Po\u010Detna\thttps://www.lumra-radio.example/"_qs),
          Bullet + QString(u"Forum\thttps://forum.lumra-radio.example/?tema=12"_qs)}},
        {u"Lumra"_qs,
         {u"\u00A4 Lumra Radio\t"_qs, u"Lumra Jedan\thttp://127.0.0.1/lumra-jedan.mp3"_qs}},
        {u"BiH"_qs,
         {u"\u00A4 Bosna i Hercegovina\t"_qs,
          u"Radio \u010Car\u0161ija\thttp://127.0.0.1/bih-carsija.mp3?izvor=demo"_qs,
          u"\u2022 Stanice iz BiH\thttps://bih.lumra-radio.example/"_qs}},
        {u"CG"_qs,
         {u"Radio \u017Dabljak\thttp://127.0.0.1/cg-zabljak.ogg"_qs,
          u"Radio \u0106emovsko\thttp://127.0.0.1/cg-cemovsko.ogg"_qs}},
        {u"CRO"_qs, {u"Radio \u0110akovo\thttp://127.0.0.1/cro-djakovo.aac"_qs}},
        {u"MK"_qs, {u"Radio \u0160tip\thttp://127.0.0.1/mk-stip.mp3"_qs}},
        {u"SLO"_qs, {u"Val \u0160kofja Loka\thttp://127.0.0.1/slo-skofja-loka.ogg"_qs}},
        {u"SRB"_qs, {u"Radio \u010Ca\u010Dak\thttp://127.0.0.1/srb-cacak.mp3"_qs}},
        {u"OSTALI"_qs, {u"Dijaspora Be\u010D\thttp://127.0.0.1/ostali-bec.mp3"_qs}},
    };
    return rows.value(section);
}

QStringList viewOf(const QStringList& sections) {
    QStringList rows;
    for (const QString& s : sections)
        rows << sectionRows(s);
    return rows;
}

// A list file whose section BiH holds many stations, for fills that take a while.
QByteArray longList(int stations) {
    QByteArray text =
        "[INFO]\r\nVerzija=v1.1\r\n[LINKS]\r\nHome=https://www.lumra-radio.example/\r\n"
        "[Lumra]\r\nLumra Jedan=http://127.0.0.1/l1\r\n[CG]\r\nRadio CG=http://127.0.0.1/cg\r\n"
        "[BiH]\r\n";
    for (int i = 0; i < stations; ++i)
        text += "Radio " + QByteArray::number(i) + "=http://127.0.0.1/s" + QByteArray::number(i) +
                ".mp3|MP3\r\n";
    return text;
}

QImage iconImage(const QIcon& icon) {
    return icon.pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

class StationListTest : public QObject {
    Q_OBJECT

private slots:
    void startupShowsAllSectionsInOrderWithIcons();
    void categoryClick_data();
    void categoryClick();
    void aStartReadsTheListOnceAndACategoryClickNever();
    void missingSectionsAndFile();
    void noListAtAll();
    void clickDuringFillLeavesOnlyTheSecondView();
    void closingDuringFillStopsIt();
    void destroyingDuringFillStopsIt();
};

void StationListTest::startupShowsAllSectionsInOrderWithIcons() {
    RadioFixture fixture;
    fixture.list.writeFixture(QStringLiteral("all-sections.dat"));
    TRadio& radio = fixture.start();
    QCOMPARE(fixture.boxes.boxes.size(), 0);

    QCOMPARE(listRows(radio),
             viewOf({"LINKS", "Lumra", "BiH", "CG", "CRO", "MK", "SLO", "SRB", "OSTALI"}));
    QCOMPARE(statusLabel(radio)->text(), QStringLiteral("Status: Lista uspjesno ucitana.."));
    QVERIFY(pressedCategories(radio).isEmpty());

    // One column: every row keeps its link, but in no cell a screen reader reads out.
    StationList* stations = stationList(radio);
    QCOMPARE(stations->model()->columnCount(), 1);
    QVERIFY(stations->isHeaderHidden());
    QCOMPARE(stations->columnWidth(0), 118);
    radio.show();
    QVERIFY(QTest::qWaitForWindowExposed(&radio));
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(stations);
    QVERIFY(table && table->tableInterface());
    QCOMPARE(table->tableInterface()->columnCount(), 1);
    QCOMPARE(table->tableInterface()->rowCount(), stations->rowCount());
    // One cell a row, its name the caption: the screen reader meets no address. A heading's and
    // a web link's mark is not read: their kind is the description.
    for (int i = 0; i < stations->rowCount(); ++i) {
        QAccessibleInterface* cell = table->tableInterface()->cellAt(i, 0);
        QVERIFY(cell);
        const QString caption = stations->captionAt(i);
        const bool marked = caption.startsWith(QChar(0x00A4)) || caption.startsWith(QChar(0x2022));
        QCOMPARE(cell->text(QAccessible::Name), marked ? caption.mid(1).trimmed() : caption);
        const QString description = cell->text(QAccessible::Description);
        QVERIFY(!description.contains(u"http"));
        if (caption.startsWith(QChar(0x00A4)))
            QCOMPARE(description, QStringLiteral("naslov"));
        else if (caption.startsWith(QChar(0x2022)))
            QCOMPARE(description, QStringLiteral("web stranica"));
    }

    // Icon by the caption's first character: heading 1, web link 2, station 0.
    const QList<int> kinds{2, 2, 1, 0, 1, 0, 2, 0, 0, 0, 0, 0, 0, 0};
    ImageList* pictures = icons(radio);
    QCOMPARE(stations->rowCount(), kinds.size());
    for (int i = 0; i < kinds.size(); ++i) {
        QVERIFY2(iconImage(stations->iconAt(i)) == iconImage(pictures->icon(kinds[i])),
                 qPrintable(stations->captionAt(i)));
    }
    // The three icons are three different pictures.
    QVERIFY(iconImage(pictures->icon(0)) != iconImage(pictures->icon(1)));
    QVERIFY(iconImage(pictures->icon(1)) != iconImage(pictures->icon(2)));
}

void StationListTest::categoryClick_data() {
    QTest::addColumn<QString>("category");
    for (const char* c : {"BiH", "CG", "CRO", "MK", "SLO", "SRB", "OSTALI"})
        QTest::newRow(c) << QString::fromLatin1(c);
}

void StationListTest::categoryClick() {
    QFETCH(QString, category);
    RadioFixture fixture;
    fixture.list.writeFixture(QStringLiteral("all-sections.dat"));
    TRadio& radio = fixture.start();
    statusLabel(radio)->setText(QStringLiteral("Status: Slusate nesto"));
    auto* button = band(radio, "Dugmici")->findChild<QPushButton*>(category);
    QVERIFY(button);

    const QStringList expected = viewOf({"LINKS", "Lumra", category});
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(listRows(radio), expected);
    QCOMPARE(pressedCategories(radio), QStringList{category});
    // Again on the pressed button: the same view, still pressed.
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(listRows(radio), expected);
    QCOMPARE(pressedCategories(radio), QStringList{category});
    // The status line is the player's: a category click leaves it alone.
    QCOMPARE(statusLabel(radio)->text(), QStringLiteral("Status: Slusate nesto"));
    QVERIFY(fixture.boxes.boxes.isEmpty());
}

void StationListTest::aStartReadsTheListOnceAndACategoryClickNever() {
    RadioFixture fixture;
    fixture.list.writeFixture(QStringLiteral("all-sections.dat"));
    FileOpens opens(fixture.list.path());
    QVERIFY(opens.isValid());
    TRadio& radio = fixture.start();
    // The download failed (nothing listens): the saved copy is read once for the whole start.
    QCOMPARE(opens.take(), 1);

    // The stations are those of the start, whatever becomes of the file meanwhile.
    fixture.list.write("[CG]\r\nRadio Novi=http://127.0.0.1/novi.mp3\r\n");
    opens.take();
    for (const char* category : {"CG", "BiH", "CG"}) {
        QTest::mouseClick(categoryButton(radio, category), Qt::LeftButton);
        QCOMPARE(listRows(radio), viewOf({"LINKS", "Lumra", QString::fromLatin1(category)}));
    }
    fixture.list.remove();
    QTest::mouseClick(categoryButton(radio, "MK"), Qt::LeftButton);
    QCOMPARE(listRows(radio), viewOf({"LINKS", "Lumra", "MK"}));
    QCOMPARE(opens.take(), 0);
    QVERIFY(fixture.boxes.boxes.isEmpty());
}

void StationListTest::missingSectionsAndFile() {
    RadioFixture fixture;
    fixture.list.writeFixture(QStringLiteral("missing-sections.dat"));
    TRadio& radio = fixture.start();
    QCOMPARE(listRows(radio), viewOf({"LINKS", "Lumra", "BiH", "CG", "CRO", "SRB", "OSTALI"}));

    QTest::mouseClick(categoryButton(radio, "MK"), Qt::LeftButton); // no such section
    QCOMPARE(listRows(radio), viewOf({"LINKS", "Lumra"}));
    QCOMPARE(pressedCategories(radio), QStringList{"MK"});
    QTest::mouseClick(categoryButton(radio, "SLO"), Qt::LeftButton); // an empty section
    QCOMPARE(listRows(radio), viewOf({"LINKS", "Lumra"}));
    QCOMPARE(pressedCategories(radio), QStringList{"SLO"});
    QVERIFY(fixture.boxes.boxes.isEmpty());
}

void StationListTest::noListAtAll() {
    RadioFixture fixture; // nothing saved, nothing served
    TRadio& radio = fixture.start();
    QCOMPARE(stationList(radio)->rowCount(), 0);
    QCOMPARE(statusLabel(radio)->text(),
             QStringLiteral("Status: Lista nije ucitana, server nije dostupan.."));
    QVERIFY(fixture.boxes.boxes.isEmpty()); // no version is known, so no outdated-version box
}

void StationListTest::clickDuringFillLeavesOnlyTheSecondView() {
    RadioFixture fixture;
    constexpr int stations = 20000;
    fixture.list.write(longList(stations));
    TRadio& radio = fixture.start();
    const EventsAfterEveryRow slowFill;
    QCOMPARE(stationList(radio)->rowCount(), 2 + stations + 1);

    // The CG click arrives while BiH's rows are still being appended.
    int rowsWhenClicked = -1;
    QTimer::singleShot(0, &radio, [&] {
        rowsWhenClicked = stationList(radio)->rowCount();
        QTest::mouseClick(categoryButton(radio, "CG"), Qt::LeftButton);
    });
    QTest::mouseClick(categoryButton(radio, "BiH"), Qt::LeftButton);
    QVERIFY2(rowsWhenClicked >= 0 && rowsWhenClicked < 2 + stations,
             qPrintable(QString::number(rowsWhenClicked)));

    QCOMPARE(listRows(radio), (QStringList{u"\u2022 Home\thttps://www.lumra-radio.example/"_qs,
                                           u"Lumra Jedan\thttp://127.0.0.1/l1"_qs,
                                           u"Radio CG\thttp://127.0.0.1/cg"_qs}));
    QCOMPARE(pressedCategories(radio), QStringList{"CG"});
    QVERIFY(fixture.boxes.boxes.isEmpty());
}

void StationListTest::closingDuringFillStopsIt() {
    RadioFixture fixture;
    constexpr int stations = 20000;
    fixture.list.write(longList(stations));
    TRadio& radio = fixture.start();
    const EventsAfterEveryRow slowFill;
    radio.show();
    QVERIFY(QTest::qWaitForWindowExposed(&radio));

    int rowsWhenClosed = -1;
    QTimer::singleShot(0, &radio, [&] {
        rowsWhenClosed = stationList(radio)->rowCount();
        radio.close();
    });
    QTest::mouseClick(categoryButton(radio, "BiH"), Qt::LeftButton);
    QVERIFY(rowsWhenClosed > 0 && rowsWhenClosed < 2 + stations);
    // Nothing was appended after the close.
    QCOMPARE(stationList(radio)->rowCount(), rowsWhenClosed);
    QVERIFY(!radio.isVisible());
    QVERIFY(!ticker(radio)->isActive());
    QVERIFY(fixture.boxes.boxes.isEmpty());
}

void StationListTest::destroyingDuringFillStopsIt() {
    RadioFixture fixture; // the window is this test's own: it is destroyed mid-fill
    fixture.list.write(longList(20000));
    RadioApp app;
    QPointer<TRadio> radio = &app.window();
    const EventsAfterEveryRow slowFill;
    bool destroyed = false;
    QTimer::singleShot(0, radio, [&] {
        delete radio.data();
        destroyed = true;
    });
    // Straight into the handler: a button deleted inside its own toggled() signal is not
    // something Qt's button survives, whatever the handler does.
    radio->BiHClick(categoryButton(*radio, "BiH"));
    QVERIFY(destroyed);
    QVERIFY(radio.isNull());
    QVERIFY(Radio == nullptr);
    QVERIFY(fixture.boxes.boxes.isEmpty());
}

QTEST_MAIN(StationListTest)
#include "tst_stationlist.moc"
