#pragma once

#include <QByteArray>
#include <QPainterPath>

// The outlines of a TrueType font program, read as far as matching glyphs needs: how many
// glyphs it has and each simple glyph's contours. Nothing here trusts the bytes: a table that
// is short or out of bounds reads as absent.
class TrueTypeGlyphs
{
public:
    explicit TrueTypeGlyphs(QByteArray font);

    bool isValid() const { return m_unitsPerEm > 0 && m_glyphCount > 0; }
    int glyphCount() const { return m_glyphCount; }
    // Glyph `g`'s contours in ems, y growing downwards from the baseline (as QRawFont draws).
    // Empty for a blank glyph, a composite one or one that does not parse.
    QPainterPath outline(int g) const;

private:
    QByteArray table(const char tag[4]) const;

    QByteArray m_font;
    int m_unitsPerEm = 0;
    int m_glyphCount = 0;
    bool m_longOffsets = false;
    QByteArray m_loca;
    QByteArray m_glyf;
};
