#include "widgets/textbox.h"

#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>

namespace {

const QChar Ellipsis(0x2026);
// The text takes at most two thirds of the screen's height (the rest is for the box's title
// bar, margins and button, and for a skin whose font is larger than the one measured here), and
// at least this many rows.
constexpr int FewestRows = 5;
// The widths Qt's message box wraps its text at: about half the screen, at most 500 pixels.
constexpr int WrapWidth = 500;

} // namespace

QString TextBox::screenful(const QString& text, int maxRows, int rowLength) {
    maxRows = qMax(1, maxRows);
    rowLength = qMax(1, rowLength);
    const QStringView all(text);
    QString shown;
    int rows = 0;
    for (qsizetype at = 0;;) {
        // Only as much of the rest as the rows left can show is ever looked at.
        const qsizetype room = qsizetype(maxRows - rows) * rowLength;
        const QStringView rest = all.mid(at);
        const qsizetype newline = rest.left(room + 1).indexOf(u'\n');
        QStringView line = newline >= 0 ? rest.left(newline) : rest;
        if (newline >= 0 && line.endsWith(u'\r'))
            line.chop(1);
        const qsizetype lineRows = qMax<qsizetype>(1, (line.size() + rowLength - 1) / rowLength);
        if (rows + lineRows > maxRows)
            return shown.append(line.left(room - 1)).append(Ellipsis);
        shown.append(line);
        rows += int(lineRows);
        if (newline < 0)
            return shown;
        at += newline + 1;
        if (at == all.size())
            return shown.append(u'\n');
        if (rows == maxRows)
            return shown.append(Ellipsis);
        shown += u'\n';
    }
}

TextBox::TextBox(Icon icon, const QString& title, const QString& text, QWidget* parent)
    : QMessageBox(icon, title, QString(), Ok, parent)
    , m_fullText(text) {
    // Texts come from the downloaded list: shown as written, never as markup.
    setTextFormat(Qt::PlainText);
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize area = screen ? screen->availableGeometry().size() : QSize(1024, 768);
    const QFontMetrics metrics(font());
    const int rows = qMax(FewestRows, area.height() * 2 / 3 / qMax(1, metrics.lineSpacing()));
    // A row of wrapped words holds fewer characters than its width allows; a fifth less.
    const int rowLength =
        qMax(10, qMin(area.width() / 2, WrapWidth) * 4 / 5 / qMax(1, metrics.averageCharWidth()));
    setText(screenful(text, rows, rowLength));
}

void TextBox::keyPressEvent(QKeyEvent* event) {
    if (event == QKeySequence::Copy) {
        // As Qt's box copies itself, with the whole text in place of the part shown.
        const QString line = QStringLiteral("---------------------------\n");
        QString buttonTexts;
        for (const QAbstractButton* b : buttons())
            buttonTexts += b->text().remove(u'&') + QStringLiteral("   ");
        QGuiApplication::clipboard()->setText(line + windowTitle() + u'\n' + line + m_fullText +
                                              u'\n' + line + buttonTexts + u'\n' + line);
        return;
    }
    QMessageBox::keyPressEvent(event);
}
