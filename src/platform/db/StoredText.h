#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

// A stored text's bytes as its characters. QString::fromUtf8 drops a U+FEFF that starts the
// bytes (taking it for a byte order mark); in a stored text it is a character of the text.
inline QString storedText(QByteArrayView utf8)
{
    if (utf8.size() >= 3 && utf8.startsWith("\xEF\xBB\xBF")) {
        QStringDecoder decoder(QStringConverter::Utf8,
                               QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
        return decoder.decode(utf8);
    }
    return QString::fromUtf8(utf8);
}
