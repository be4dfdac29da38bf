#pragma once
// How a text from outside (a stream's title, a list's caption or comment, a server's answer, a
// folder's path) is shown: always as the text it is, never read as markup or marks. Qt guesses
// rich text for tooltips and labels (a tag at the start: "<img src=PATH>" made the GUI thread
// open PATH) and reads "&" in a menu entry as a shortcut mark; every place that shows such a
// text goes through one of these. (Labels take Qt::PlainText; notifications escape their body
// in the session, which has no widgets.)
//
// The rich text of a tooltip made of plain lines (texts from servers and the listener's files:
// escaped, never read as markup). Lines of an ordinary length stay whole: a tooltip's label
// would otherwise wrap a short text into a narrow block of its own choosing, a song title or a
// folder's path broken after every blank or slash. A longer line (a song title of a thousand
// characters) wraps at the label's width.

#include <QString>
#include <QStringList>

// Lines up to this long are kept whole.
inline constexpr qsizetype ToolTipLineKeptWhole = 160;

// Empty for no lines.
QString toolTipText(const QStringList& lines);

// A menu entry's label for a text from outside: "&" doubled, so "Rock & Roll" reads as written
// and no letter of a station's name becomes a shortcut.
QString menuEntryText(const QString& text);
