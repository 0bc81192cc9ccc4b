#pragma once

#include <QList>
#include <QRawFont>
#include <QString>

// A glyph that drew a text, and that text (one character, or a cluster the face drew as one).
struct DrawnGlyph
{
    QRawFont font;
    quint32 glyph = 0;
    QString text;
};

// Qt's PDF writer (6.4) embeds each face as a subset whose glyphs are renumbered, with a
// ToUnicode map built from the basic plane only: a glyph reached from a character beyond it
// (an ideograph of CJK Extension B and later, an emoji) is drawn but stands for no text, so
// nothing finds or copies it. This adds those glyphs to the maps. The subset keeps no trace
// of the original glyph numbers, so each glyph of a subset that the map lacks is matched by
// its outline against the glyphs that drew such characters in the same face.
namespace PdfToUnicode {

// Appends to `pdf` (as Qt's writer made it) an update of the fonts' ToUnicode maps that
// gives the glyphs in `drawn` their text. A file whose layout is not what the writer makes,
// or where nothing is missing, is left as it is. False, with `error` set to the reason, only
// when the file could not be read or the update not written; the file may then hold part of
// the update, so the caller drops it.
bool complete(const QString &pdf, const QList<DrawnGlyph> &drawn, QString *error);

} // namespace PdfToUnicode
