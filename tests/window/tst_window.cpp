// The main window as a listener meets it: where everything stands at the stored size and at a
// size from the list file, what the skin paints, what the logo and the home-page address open,
// and what a screen reader can see and do.

#include "radiowindow.h"
#include "recorders.h"

#include "base/hextocolor.h"
#include "widgets/effectlabel.h"
#include "widgets/picture.h"
#include "widgets/skin.h"
#include "widgets/urlopener.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QPushButton>
#include <QtTest>

namespace {

// Empty arguments still write "Visina=" and "Sirina=", only without a value; the geometry test
// expects the stored 671x492 for that case. The height comes first here, as in the file's own
// lines, so a swapped call would ask for 600 wide and 780 high.
QByteArray listWithSize(const QByteArray& height, const QByteArray& width) {
    return "[INFO]\r\nVerzija=v1.1\r\nInfo=Vijesti\r\nVisina=" + height + "\r\nSirina=" + width +
           "\r\n[LINKS]\r\nHome=https://www.lumra-radio.example/\r\n[CG]\r\nRadio "
           "CG=http://127.0.0.1/cg\r\n";
}

// Searches the whole widget tree under the window by object name and gives null when nothing
// matches, so the caller has to check the result.
QWidget* component(TRadio& radio, const QString& name) {
    return radio.findChild<QWidget*>(name);
}

// The rectangle a self-sizing label takes for its text at (x, y), or docked at right.
QRect labelRect(EffectLabel* label, int x, int y, int height) {
    // Only the width is taken from the text; the height is the caller's, because the labels docked
    // at the right keep a fixed height (19 or 21) whatever their text measures.
    const QSize size = label->sizeForText(label->text());
    return {x, y, size.width(), height};
}

// The match is exact, alpha included: qRgb sets alpha to 0xFF, so the image must give opaque
// pixels. Blended pixels at the edge of a letter do not count.
bool isOrange(QRgb pixel) {
    return pixel == qRgb(0xFF, 0x99, 0x00);
}

} // namespace

// Every test starts a window of its own from a RadioFixture and writes the station list before
// start(), because the window takes its content from that list. What one test clicks or renames
// therefore does not carry over through the window to the next.
class WindowTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs this with geometry() by the _data suffix and runs geometry() once per row, so
    // the two names must change together.
    void geometry_data();
    void geometry();
    void windowFrame();
    void skinPaintsBackgroundAndOrange();
    void logoAndAddressOpenTheHomePage();
    void accessibleToggleSwitchesTheCategory();
    void keyboardAndTabOrder();
    void accessibleNames();
};

// Two sizes times 21 names give 42 rows, each with a fresh window, so one misplaced control fails
// alone and does not hide the others.
void WindowTest::geometry_data() {
    QTest::addColumn<QByteArray>("height");
    QTest::addColumn<QByteArray>("width");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("expected"); // an empty rect: a self-sized label, checked apart

    const struct {
        const char* tag;
        QByteArray height, width;
        int w, h;
    } sizes[] = {{"stored", "", "", 671, 492}, {"list 780x600", "600", "780", 780, 600}};
    for (const auto& s : sizes) {
        // What is left between the bars: the top bar takes 23, the button bar 25 and the bottom
        // bar 23. At 492 high that is 421, so the list gets 421 - 66 = 355; at 600 high it is 529
        // and the list gets 463.
        const int w = s.w, h = s.h, middle = h - 23 - 25 - 23;
        // Rectangles are x, y, width, height relative to each widget's parent, which is why BiH,
        // Logo, web and PlayBTN can all stand at (3, 3). Category buttons are 75 wide with a gap
        // of 5, so each starts 80 further right. For the self-sized labels {} is the empty
        // rectangle that geometry() looks for.
        const QList<std::pair<const char*, QRect>> rows{
            {"Vrh", {0, 0, w, 23}},
            {"Dugmici", {0, 23, w, 25}},
            {"Lijevi", {0, 48, 146, middle}},
            {"Desni", {146, 48, w - 146, middle}},
            {"Dno", {0, h - 23, w, 23}},
            {"BiH", {3, 3, 75, 19}},
            {"CG", {83, 3, 75, 19}},
            {"CRO", {163, 3, 75, 19}},
            {"MK", {243, 3, 75, 19}},
            {"SLO", {323, 3, 75, 19}},
            {"SRB", {403, 3, 75, 19}},
            {"OSTALI", {483, 3, 75, 19}},
            {"Logo", {3, 3, 140, 60}},
            {"Lista", {3, 63, 140, middle - 66}},
            {"web", {3, 3, w - 146 - 6, middle - 6}},
            {"PlayBTN", {3, 3, 66, 17}},
            {"StopBTN", {77, 3, 66, 17}},
            {"Novosti", {}},
            {"Status", {}},
            {"Autor", {}},
            {"Dravona", {}},
        };
        // The tag joins size and name, such as "list 780x600 Lista", so a failure says which
        // control is wrong at which size.
        for (const auto& [name, rect] : rows)
            QTest::addRow("%s %s", s.tag, name)
                << s.height << s.width << QString::fromLatin1(name) << rect;
    }
}

void WindowTest::geometry() {
    QFETCH(QByteArray, height);
    QFETCH(QByteArray, width);
    QFETCH(QString, name);
    QFETCH(QRect, expected);

    RadioFixture fixture;
    fixture.list.write(listWithSize(height, width));
    TRadio& radio = fixture.start();
    radio.show();
    QVERIFY(QTest::qWaitForWindowExposed(&radio));
    // A start with no size in the list must be silent too: empty values are no reason for a
    // message box.
    QVERIFY(fixture.boxes.boxes.isEmpty());

    QWidget* widget = component(radio, name);
    QVERIFY2(widget, qPrintable(name));
    if (!expected.isEmpty()) {
        QCOMPARE(widget->geometry(), expected);
        return;
    }
    // The effect labels: sized by their text, at their place or docked at their band's right.
    auto* label = qobject_cast<EffectLabel*>(widget);
    // The cast gives null if the name belongs to another kind of widget, and sizeForText() is
    // needed below.
    QVERIFY(label);
    const int w = radio.width();
    // For the two docked labels x is 0 at first, and moveRight() then shifts the rectangle without
    // changing its width. QRect's right edge is its last pixel, hence the extra - 1: at width 671
    // Autor ends at pixel 667, leaving 3 free, and Dravona at 669, leaving 1.
    QRect want;
    if (name == u"Novosti")
        want = labelRect(label, 3, 1, label->sizeForText(label->text()).height());
    else if (name == u"Status")
        want = labelRect(label, 148, 1, label->sizeForText(label->text()).height());
    else if (name == u"Autor")
        want = labelRect(label, 0, 3, 19), want.moveRight(w - 3 - 1);
    else
        want = labelRect(label, 0, 1, 21), want.moveRight(w - 1 - 1);
    QCOMPARE(label->geometry(), want);
}

void WindowTest::windowFrame() {
    RadioFixture fixture;
    fixture.list.write(listWithSize("", ""));
    TRadio& radio = fixture.start();
    QCOMPARE(radio.windowTitle(), QStringLiteral("Lumra Radio v1.1"));
    QCOMPARE(radio.size(), QSize(671, 492));
    // Not resizable: the size is fixed.
    QCOMPARE(radio.minimumSize(), QSize(671, 492));
    // Equal minimum and maximum sizes are what stop the user from dragging the border; checking
    // only one of them would let the window grow or shrink.
    QCOMPARE(radio.maximumSize(), QSize(671, 492));
    const Qt::WindowFlags flags = radio.windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    // Opacity is a fraction from 0 to 1, so it is compared in rounded steps of 1/255 and not as an
    // exact floating-point value; 240 steps are about 0.94.
    QCOMPARE(qRound(radio.windowOpacity() * 255), 240);
    QVERIFY(!radio.windowIcon().isNull());
    QCOMPARE(control<SkinManager>(radio, "Skins")->skinName(),
             QStringLiteral("Orginal (internal)"));
    QVERIFY(control<SkinManager>(radio, "Skins")->isActive());
    QCOMPARE(ticker(radio)->interval(), 100);

    radio.show();
    QVERIFY(QTest::qWaitForWindowExposed(&radio));
    // Centred on the desktop.
    const QPoint centre = radio.screen()->availableGeometry().center();
    // The frame counts, title bar included, so this is measured only once the window is shown. Two
    // pixels of slack, x and y together, allow for the halving of odd sizes.
    QVERIFY2((radio.frameGeometry().center() - centre).manhattanLength() <= 2,
             qPrintable(QStringLiteral("%1,%2")
                            .arg(radio.frameGeometry().center().x())
                            .arg(radio.frameGeometry().center().y())));
}

void WindowTest::skinPaintsBackgroundAndOrange() {
    RadioFixture fixture;
    fixture.list.writeFixture(QStringLiteral("all-sections.dat"));
    TRadio& radio = fixture.start();
    radio.show();
    QVERIFY(QTest::qWaitForWindowExposed(&radio));
    // grab() renders the widgets themselves and does not read the screen, so the window's opacity
    // and whatever lies behind it do not mix into the colours.
    const QImage shot = radio.grab().toImage();
    const QRgb background = qRgb(0x2F, 0x2F, 0x2F);
    // Inside the left panel, between the list and the panel's edge.
    const QPoint inLijevi = band(radio, "Lijevi")->mapTo(&radio, QPoint(144, 200));
    // The list covers x 3 to 142 of a panel 146 wide, so x = 144 hits bare panel. The panel starts
    // at y 48, which puts the sampled point at (144, 248) in the window.
    QCOMPARE(shot.pixel(inLijevi), background);
    // The top bar is transparent over the window: the window's background shows at its end.
    QCOMPARE(shot.pixel(radio.width() - 3, 12), background);
    // The bottom bar between the Stop button and the status text.
    QCOMPARE(shot.pixel(band(radio, "Dno")->mapTo(&radio, QPoint(145, 11))), background);

    // The orange of HexToColor("#ff9900") in the status text.
    QCOMPARE(colorFromValue(HexToColor(QStringLiteral("#ff9900"))), QColor(0xFF, 0x99, 0x00));
    // RGB32 makes every pixel read back with alpha 0xFF, which isOrange() relies on.
    const QImage status =
        statusLabel(radio)->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int orange = 0;
    for (int y = 0; y < status.height(); ++y)
        for (int x = 0; x < status.width(); ++x)
            orange += isOrange(status.pixel(x, y));
    QVERIFY2(orange > 0, qPrintable(QString::number(orange)));
    // The shadow darkens the background just below and right of the text.
    int darker = 0;
    // The background's grey is 0x2F = 47, so only pixels below 43 count; the margin of 4 keeps
    // slight rounding differences from passing as a shadow.
    for (int y = 0; y < status.height(); ++y)
        for (int x = 0; x < status.width(); ++x)
            darker += qGray(status.pixel(x, y)) < 0x2F - 4;
    QVERIFY(darker > 0);
}

void WindowTest::logoAndAddressOpenTheHomePage() {
    RadioFixture fixture;
    fixture.list.write(listWithSize("", ""));
    qputenv("LUMRA_HOME_PAGE", "https://home.lumra-radio.example/");
    UrlRecorder recorder;
    // While this handler is set, Qt calls the recorder's "open" slot for https addresses, found by
    // its name, and starts no browser.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
    {
        TRadio& radio = fixture.start();
        radio.show();
        QVERIFY(QTest::qWaitForWindowExposed(&radio));
        // The label shows the host alone, without scheme or closing slash, while the click opens
        // the full address.
        QCOMPARE(homePageLabel(radio)->text(), QStringLiteral("home.lumra-radio.example"));
        QCOMPARE(logo(radio)->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(homePageLabel(radio)->cursor().shape(), Qt::PointingHandCursor);
        QTest::mouseClick(logo(radio), Qt::LeftButton);
        QTest::mouseClick(homePageLabel(radio), Qt::LeftButton);
    }
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    qunsetenv("LUMRA_HOME_PAGE");
    const QUrl home(QStringLiteral("https://home.lumra-radio.example/"));
    // One entry per click: a click that opened nothing, or opened twice, would change the length
    // of the list.
    QCOMPARE(recorder.opened, (QList<QUrl>{home, home}));
    QVERIFY(fixture.boxes.boxes.isEmpty());
}

void WindowTest::accessibleToggleSwitchesTheCategory() {
    RadioFixture fixture;
    fixture.list.writeFixture(QStringLiteral("all-sections.dat"));
    TRadio& radio = fixture.start();
    radio.show();
    QVERIFY(QTest::qWaitForWindowExposed(&radio));
    const int allRows = stationList(radio)->rowCount();

    QAccessibleInterface* cg = QAccessible::queryAccessibleInterface(categoryButton(radio, "CG"));
    QVERIFY(cg && cg->actionInterface());
    QCOMPARE(cg->text(QAccessible::Name), QStringLiteral("CG"));
    QVERIFY(
        cg->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    // The counter proves which path was taken. Code that switched the category on clicked() alone
    // would work with the mouse and fail for a screen reader that toggles.
    int clicks = 0;
    connect(categoryButton(radio, "CG"), &QPushButton::clicked, this, [&] { ++clicks; });

    // "Toggle" calls toggle(): no clicked(), and still the category switches.
    cg->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QCOMPARE(clicks, 0);
    QCOMPARE(pressedCategories(radio), QStringList{"CG"});
    // In this fixture only the last number depends on the category: CG shows 6 rows, CRO and MK
    // show 5.
    QCOMPARE(stationList(radio)->rowCount(), 2 + 2 + 2);
    QVERIFY(cg->state().checked);

    // Toggling the pressed button off rebuilds the same view and shows it pressed again.
    cg->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QCOMPARE(pressedCategories(radio), QStringList{"CG"});
    QCOMPARE(stationList(radio)->rowCount(), 6);
    QVERIFY(cg->state().checked);

    // "Press" on another one.
    QAccessibleInterface* cro = QAccessible::queryAccessibleInterface(categoryButton(radio, "CRO"));
    const QStringList actions = cro->actionInterface()->actionNames();
    // Which actions a checkable button offers is up to Qt's accessible interface, so press is used
    // where it exists and toggle otherwise; both must lead to the same switch.
    const QString press = actions.contains(QAccessibleActionInterface::pressAction())
                              ? QAccessibleActionInterface::pressAction()
                              : QAccessibleActionInterface::toggleAction();
    cro->actionInterface()->doAction(press);
    QCOMPARE(pressedCategories(radio), QStringList{"CRO"});
    QCOMPARE(stationList(radio)->rowCount(), 2 + 2 + 1);
    QVERIFY(stationList(radio)->rowCount() < allRows);
}

void WindowTest::keyboardAndTabOrder() {
    RadioFixture fixture;
    fixture.list.writeFixture(QStringLiteral("all-sections.dat"));
    TRadio& radio = fixture.start();
    radio.show();
    QVERIFY(QTest::qWaitForWindowExposed(&radio));
    radio.activateWindow();

    // Tab goes BiH, CRO, CG, MK, SLO, SRB, OSTALI in the button bar; Play then Stop.
    const QList<QWidget*> order{categoryButton(radio, "BiH"),   categoryButton(radio, "CRO"),
                                categoryButton(radio, "CG"),    categoryButton(radio, "MK"),
                                categoryButton(radio, "SLO"),   categoryButton(radio, "SRB"),
                                categoryButton(radio, "OSTALI")};
    // Direct neighbours are compared, so even a widget that takes no Tab focus would fail the test
    // if it came between two buttons. The order is not the one on screen, where CG (x 83) stands
    // left of CRO (x 163).
    for (int i = 0; i + 1 < order.size(); ++i)
        QCOMPARE(order[i]->nextInFocusChain(), order[i + 1]);
    QCOMPARE(playButton(radio)->nextInFocusChain(), stopButton(radio));

    // Space on a focused category button switches the category.
    categoryButton(radio, "MK")->setFocus();
    // A push button answers Space with a click when the key is released; keyClick sends both the
    // press and the release.
    QTest::keyClick(categoryButton(radio, "MK"), Qt::Key_Space);
    QCOMPARE(pressedCategories(radio), QStringList{"MK"});
    QCOMPARE(stationList(radio)->rowCount(), 2 + 2 + 1);
}

void WindowTest::accessibleNames() {
    RadioFixture fixture;
    fixture.list.writeFixture(QStringLiteral("all-sections.dat"));
    TRadio& radio = fixture.start();
    radio.show();
    QVERIFY(QTest::qWaitForWindowExposed(&radio));
    auto name = [](QObject* o) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(o);
        return a ? a->text(QAccessible::Name) : QStringLiteral("<none>");
    };
    QCOMPARE(name(&radio), QStringLiteral("Lumra Radio v1.1"));
    for (QPushButton* b : categoryButtons(radio))
        QCOMPARE(name(b), b->objectName());
    QCOMPARE(name(playButton(radio)), QStringLiteral("Play"));
    QCOMPARE(name(stopButton(radio)), QStringLiteral("Stop"));
    QCOMPARE(name(statusLabel(radio)), QStringLiteral("Status: Lista uspjesno ucitana.."));
    QCOMPARE(name(authorLabel(radio)), QStringLiteral("Made by Vindaro  "));
    QCOMPARE(name(newsLabel(radio)), newsLabel(radio)->text());
    QCOMPARE(name(homePageLabel(radio)), homePageLabel(radio)->text());
    QVERIFY(!name(logo(radio)).isEmpty());
    QVERIFY(!name(stationList(radio)).isEmpty());

    // The list's rows read as their captions.
    statusLabel(radio)->setText(QStringLiteral("Status: drugo"));
    // The name must follow the label's current text; one stored at start would still read as the
    // loading message.
    QCOMPARE(name(statusLabel(radio)), QStringLiteral("Status: drugo"));
    QAccessibleInterface* listA = QAccessible::queryAccessibleInterface(stationList(radio));
    QVERIFY(listA && listA->tableInterface());
    QAccessibleInterface* cell = listA->tableInterface()->cellAt(0, 0);
    QVERIFY(cell);
    // The first row is a web link: read without its mark, its kind the description.
    QCOMPARE(stationList(radio)->captionAt(0).front(), QChar(0x2022));
    // The check above makes sure that the first character really is the mark, so mid(1) removes no
    // letter; trimmed() then drops the blanks around the rest.
    QCOMPARE(cell->text(QAccessible::Name), stationList(radio)->captionAt(0).mid(1).trimmed());
    QCOMPARE(cell->text(QAccessible::Description), QStringLiteral("web stranica"));
}

// Real widgets are shown here, so the tests need the full application object that QTEST_MAIN
// creates before running the slots.
QTEST_MAIN(WindowTest)
#include "tst_window.moc"
