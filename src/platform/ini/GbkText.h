#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The settings file's text: code page 936 (GBK) as the other programs that read the file
// know it, widened to GB18030 so that any character a user types can be stored.
//
// Byte 0x80 is the euro sign, both ways. A byte sequence that code page 936 and GB18030 do
// not read as one character which writes back as the same bytes (an invalid byte, a lead
// byte cut off at the end of a value) becomes one stand-in character per byte, U+DC80 to
// U+DCFF, which encoding turns back into that byte: decoding and encoding again gives every
// file's bytes back unchanged.
namespace GbkText {

QString decode(QByteArrayView bytes);
QByteArray encode(const QString &text);

} // namespace GbkText
