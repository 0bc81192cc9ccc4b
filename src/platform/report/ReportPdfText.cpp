#include "platform/report/ReportPdfText.h"

#include "platform/report/PdfToUnicode.h"
#include "platform/report/ReportDocument.h"

#include <QFont>
#include <QGlyphRun>
#include <QSet>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>

namespace {

bool beyondBmp(QStringView text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isHighSurrogate(); });
}

// The glyphs that stand for characters beyond the basic plane in `text` as `font` draws it: a
// cluster drawn as one glyph (a joined emoji, a flag, where the face has them) stands for all
// of it; otherwise each such character stands for the glyph its face maps it to, where that
// glyph is among the cluster's.
void collect(const QString &text, const QFont &font, QList<DrawnGlyph> &out)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
    int from = 0;
    for (int to = int(clusters.toNextBoundary()); to > 0; from = to, to = int(clusters.toNextBoundary())) {
        const QString cluster = text.mid(from, to - from);
        if (!beyondBmp(cluster))
            continue;
        const QList<QGlyphRun> runs = layout.glyphRuns(from, to - from);
        if (runs.size() == 1 && runs.first().glyphIndexes().size() == 1) {
            out.append({runs.first().rawFont(), runs.first().glyphIndexes().first(), cluster});
            continue;
        }
        for (const QGlyphRun &run : runs) {
            const QRawFont face = run.rawFont();
            const QList<quint32> drawn = run.glyphIndexes();
            for (int i = 0; i + 1 < cluster.size(); ++i) {
                if (!cluster.at(i).isHighSurrogate())
                    continue;
                const QString one = cluster.mid(i, 2);
                const QList<quint32> g = face.glyphIndexesForString(one);
                if (g.size() == 1 && g.first() != 0 && drawn.contains(g.first()))
                    out.append({face, g.first(), one});
            }
        }
    }
}

} // namespace

bool completePdfText(const QString &pdf, const ReportDocument &doc, const QList<int> &pages, QString *error)
{
    QSet<std::pair<int, QString>> texts;
    std::vector<bool> done(size_t(doc.pageCount()), false);
    for (const int n : pages) {
        if (n < 1 || n > doc.pageCount() || done[size_t(n - 1)])
            continue;
        done[size_t(n - 1)] = true;
        const ReportPage page = doc.pages[size_t(n - 1)];
        for (const ReportItem &it : page.items) {
            if (it.kind == ReportItem::Kind::Text && beyondBmp(it.text))
                texts.insert({it.font, it.text});
        }
    }
    if (texts.isEmpty())
        return true;
    QList<DrawnGlyph> drawn;
    for (const auto &[font, text] : std::as_const(texts))
        collect(text, doc.fonts.value(font).toQFont(), drawn);
    return PdfToUnicode::complete(pdf, drawn, error);
}
