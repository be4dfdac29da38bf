/*
 * Makes outside text display literally, doubling menu marks and escaping tooltip lines into rich
 * text.
 */
#include "widgets/tooltiptext.h"

#include <QTextDocument>

QString menuEntryText(const QString& text) {
    QString label = text;
    return label.replace(u'&', QStringLiteral("&&"));
}

QString toolTipText(const QStringList& lines) {
    if (lines.isEmpty())
        return {};
    qsizetype longest = 0;
    for (const QString& line : lines)
        longest = qMax(longest, line.size());
    // A single line of 161 characters sends the whole list down this wrapping path, short lines
    // included.
    if (longest > ToolTipLineKeptWhole)
        return Qt::convertFromPlainText(lines.join(u'\n'));
    // Lines the document never breaks (plain text conversion keeps the break after a slash).
    QStringList escaped;
    // Escaped before joining, so the break tags added below still work as markup.
    for (const QString& line : lines)
        escaped << line.toHtmlEscaped();
    return QStringLiteral("<p style=\"white-space:pre\">") + escaped.join(QStringLiteral("<br>")) +
           QStringLiteral("</p>");
}
