#include "base/weburl.h"

#include <QRegularExpression>

namespace {

// Characters a list writer types into an address that a strict parse refuses: blanks, braces,
// carets, quotes, a "%" that starts no escape. Each becomes its %XX escape; everything else,
// escapes already written included, stays as it is.
QString escapedLoosely(const QString& text) {
    static const QString hex = QStringLiteral("0123456789ABCDEF");
    QString out;
    out.reserve(text.size());
    const auto isHex = [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const bool lonePercent =
            c == u'%' && !(i + 2 < text.size() && isHex(text.at(i + 1)) && isHex(text.at(i + 2)));
        const bool unsafe = c.unicode() <= 0x20 || c.unicode() == 0x7F || c == u'{' || c == u'}' ||
                            c == u'^' || c == u'"' || c == u'|' || c == u'`' || c == u'<' ||
                            c == u'>' || c == u'\\';
        if (unsafe || lonePercent) {
            const uchar byte = uchar(c.unicode());
            out += u'%';
            out += hex.at(byte >> 4);
            out += hex.at(byte & 0xF);
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

QUrl webAddress(const QString& text) {
    const QString trimmed = text.trimmed();
    // The scheme is checked on the text itself, before anything is escaped: only a written
    // http: or https: ever reaches the browser.
    static const QRegularExpression webScheme(QStringLiteral("^https?://"),
                                              QRegularExpression::CaseInsensitiveOption);
    if (!webScheme.match(trimmed).hasMatch())
        return {};
    const QUrl url(escapedLoosely(trimmed), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return {};
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return {};
    return url;
}
