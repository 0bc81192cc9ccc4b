#include "find/MapColouring.h"

#include "platform/db/Dataset.h"

#include <QFont>
#include <QFontMetrics>
#include <QLocale>
#include <QPainter>

#include <algorithm>
#include <numeric>

namespace mapColouring {

namespace {

// One hue, light to dark.
const QRgb kShades[Shades] = {
    qRgb(222, 235, 247), qRgb(171, 204, 232), qRgb(107, 164, 212),
    qRgb(52, 120, 184),  qRgb(16, 75, 140),
};

// Counts less than this share apart are never told apart by their shades.
constexpr double kNearShare = 0.1;

// The legend's place: the open lower left of the picture, in picture pixels.
constexpr int kLegendLeft = 12;
constexpr int kLegendBottom = 446;
constexpr int kLegendRow = 16;
constexpr int kSwatchWidth = 16;
constexpr int kSwatchHeight = 11;

} // namespace

QList<CountClass> countClasses(const QList<int> &counts)
{
    QList<int> values;
    for (int c : counts)
        if (c > 0)
            values.append(c);
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    QList<CountClass> classes;
    if (n == 0)
        return classes;
    // Where a class may end: only between counts more than a tenth apart, so that counts a
    // reader would call the same never get different shades.
    QList<qsizetype> allowed; // the first count of the class that would follow
    for (qsizetype i = 1; i < n; ++i)
        if (values.at(i) > values.at(i - 1) * (1.0 + kNearShare))
            allowed.append(i);
    // Of those, the ones nearest the fifths of the counts (a tie goes to the later one, so
    // that equal counts stay in the lower class, as a fifth's upper limit would have them).
    QList<qsizetype> ends;
    for (int q = 1; q < Shades && !allowed.isEmpty(); ++q) {
        const qsizetype target = (q * n + Shades - 1) / Shades;
        qsizetype best = allowed.constFirst();
        for (qsizetype a : std::as_const(allowed))
            if (std::abs(a - target) <= std::abs(best - target))
                best = a;
        if (ends.isEmpty() || best > ends.constLast())
            ends.append(best);
    }
    ends.append(n);
    qsizetype first = 0;
    for (qsizetype end : std::as_const(ends)) {
        classes.append({values.at(first), values.at(end - 1), QColor()});
        first = end;
    }
    const qsizetype k = classes.size();
    for (qsizetype i = 0; i < k; ++i) {
        // Spread over the shades, the top class always the darkest.
        const qsizetype shade = k == 1 ? Shades - 1 : (i * (Shades - 1) + (k - 1) / 2) / (k - 1);
        classes[i].colour = QColor::fromRgb(kShades[shade]);
    }
    return classes;
}

int classOf(const QList<CountClass> &classes, int count)
{
    if (count <= 0)
        return -1;
    // Limits are values that occurred, so there can be gaps between classes: with 1–1 and 9–9, a
    // count of 5 gives -1.
    for (qsizetype i = 0; i < classes.size(); ++i)
        if (count <= classes.at(i).high)
            return count >= classes.at(i).low ? int(i) : -1;
    return -1;
}

QList<int> readCounts(Dataset *query, const QStringList &provinces)
{
    // A province without a row in the result keeps this zero.
    QList<int> counts(provinces.size(), 0);
    query->Close();
    query->SQLClear();
    query->ClearParameters();
    query->SQLAdd(QStringLiteral("select 省市, count(*) from 单位信息 group by 省市;"));
    query->Open();
    const Field name = query->FieldByNumber(1);
    const Field count = query->FieldByNumber(2);
    for (query->First(); !query->Eof(); query->Next()) {
        const qsizetype at = provinces.indexOf(name.AsString());
        if (at >= 0)
            counts[at] = count.AsString().toInt();
    }
    query->Close();
    return counts;
}

void drawLegend(QImage *picture, int scale, const QList<CountClass> &classes, bool anyEmpty)
{
    // Drawn in the picture's own pixels, whatever density the picture's file gave it.
    picture->setDevicePixelRatio(scale);
    QPainter p(picture);
    QFont font(QStringLiteral("宋体"));
    font.setPixelSize(12);
    font.setStyleStrategy(scale > 1 ? QFont::PreferAntialias : QFont::NoAntialias);
    p.setFont(font);
    const QFontMetrics metrics(font);

    struct Row
    {
        QRgb fill;
        QString text;
    };
    QList<Row> rows;
    for (const CountClass &c : classes)
        rows.append({c.colour.rgb(), c.low == c.high ? formatCount(c.low)
                                                     : formatCount(c.low) + QStringLiteral("–") +
                                                           formatCount(c.high)});
    if (anyEmpty)
        rows.append({qRgb(255, 255, 255), formatCount(0)});

    int top = kLegendBottom - kLegendRow * int(rows.size() + 1);
    p.setPen(QColor(20, 20, 20));
    p.drawText(kLegendLeft, top + metrics.ascent(), QStringLiteral("单位数"));
    for (const Row &row : rows) {
        top += kLegendRow;
        p.setPen(QColor(120, 120, 120));
        p.setBrush(QColor::fromRgb(row.fill));
        p.drawRect(kLegendLeft, top + 1, kSwatchWidth, kSwatchHeight);
        p.setPen(QColor(20, 20, 20));
        p.drawText(kLegendLeft + kSwatchWidth + 6, top + metrics.ascent(), row.text);
    }
}

QStringList ranking(const QStringList &provinces, const QList<int> &counts)
{
    QList<int> order(provinces.size());
    std::iota(order.begin(), order.end(), 0);
    // Sorts positions rather than names, so each name stays tied to its count; the stable sort
    // keeps ties in table order.
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return counts.value(a) > counts.value(b); });
    QStringList lines;
    for (int i : order)
        if (counts.value(i) > 0)
            lines.append(provinces.at(i) + QStringLiteral("  ") + formatCount(counts.value(i)));
    return lines;
}

QString formatCount(int count)
{
    // A fixed locale keeps the grouping independent of the system's settings.
    static const QLocale locale(QLocale::Chinese, QLocale::China);
    return locale.toString(count);
}

} // namespace mapColouring
