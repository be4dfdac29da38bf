/*
 * Folds captions and typed text to a common form so that they can be compared by prefix, and
 * strips leading markers from a caption.
 */
#include "base/textfold.h"

QString foldedForSearch(const QString& text, bool digraphD) {
    // Decomposition splits "č" into "c" and a combining mark, which the loop then drops.
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        const QChar::Category category = c.category();
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
            category == QChar::Mark_Enclosing)
            continue;
        if (c == u'\u0111' || c == u'\u0110') { // đ Đ
            out += digraphD ? QStringLiteral("dj") : QStringLiteral("d");
            continue;
        }
        out += c.toCaseFolded();
    }
    return out;
}

bool startsWithFolded(const QString& caption, const QString& typed) {
    const QString wanted = foldedForSearch(typed);
    // Every string starts with an empty one, so without this test empty input would match every
    // caption.
    if (wanted.isEmpty())
        return false;
    // "Đorđe" folds to "dorde" and to "djordje", so typed "đor" matches the first and "djor" the
    // second.
    return foldedForSearch(caption).startsWith(wanted) ||
           foldedForSearch(caption, true).startsWith(wanted);
}

// Skips any mix of markers and blanks; the result is a view into the caller's text, which must
// outlive it.
QStringView searchedCaption(QStringView caption) {
    qsizetype start = 0;
    while (start < caption.size() &&
           (caption.at(start) == QChar(0x00A4) || caption.at(start) == QChar(0x2022) ||
            caption.at(start).isSpace()))
        ++start;
    return caption.sliced(start);
}
