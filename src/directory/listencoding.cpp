#include "directory/listencoding.h"

DecodedList decodeListFile(const QByteArray& bytes)
{
    return {QString::fromLatin1(bytes), ListEncoding::Windows1250};
}

QByteArray encodeListText(const QString& text, ListEncoding)
{
    return text.toLatin1();
}
