#pragma once

#include "platform/report/ReportDocument.h"
#include "platform/shell/Fonts.h"

#include <QFontInfo>
#include <QList>
#include <QPainter>
#include <QImage>
#include <QStringList>

#include <cmath>

// Reading laid-out pages in tests: what stands where, in millimetres.
namespace PageProbe {

constexpr qreal kTolerance = 1e-6;

inline bool near(qreal a, qreal b, qreal tol = kTolerance) { return std::abs(a - b) <= tol; }

inline QList<const ReportItem *> texts(const ReportPage &page)
{
    QList<const ReportItem *> out;
    for (const ReportItem &it : page.items) {
        if (it.kind == ReportItem::Kind::Text)
            out.append(&it);
    }
    return out;
}

inline QStringList textList(const ReportPage &page)
{
    QStringList out;
    for (const ReportItem *it : texts(page))
        out.append(it->text);
    return out;
}

// The first text item that prints exactly `text`, or nullptr.
inline const ReportItem *findText(const ReportPage &page, const QString &text)
{
    for (const ReportItem *it : texts(page)) {
        if (it->text == text)
            return it;
    }
    return nullptr;
}

// Texts whose box has this left and top (the place of one field on the page).
inline const ReportItem *textAt(const ReportPage &page, qreal left, qreal top)
{
    for (const ReportItem *it : texts(page)) {
        if (near(it->box.left(), left) && near(it->box.top(), top))
            return it;
    }
    return nullptr;
}

// Texts whose box top lies in [top, bottom).
inline QStringList textsBetween(const ReportPage &page, qreal top, qreal bottom)
{
    QStringList out;
    for (const ReportItem *it : texts(page)) {
        if (it->box.top() >= top - kTolerance && it->box.top() < bottom - kTolerance)
            out.append(it->text);
    }
    return out;
}

// Lines from `from` to `to`, or frames with these corners, of this width.
inline int countShapes(const ReportPage &page, ReportItem::Kind kind, QPointF from, QPointF to, qreal pen)
{
    int n = 0;
    for (const ReportItem &it : page.items) {
        if (it.kind == kind && near(it.box.left(), from.x()) && near(it.box.top(), from.y())
            && near(it.box.right(), to.x()) && near(it.box.bottom(), to.y()) && near(it.pen, pen, 1e-4))
            ++n;
    }
    return n;
}

inline int countLines(const ReportPage &page, QPointF from, QPointF to, qreal pen)
{
    return countShapes(page, ReportItem::Kind::Line, from, to, pen);
}

inline int countFrames(const ReportPage &page, const QRectF &r, qreal pen)
{
    return countShapes(page, ReportItem::Kind::Frame, r.topLeft(), r.bottomRight(), pen);
}

// The page drawn at 96 dpi on white.
inline QImage render96(const ReportDocument &doc, int index)
{
    const qreal k = 96 / 25.4;
    QImage img(int(std::ceil(doc.paperMm.width() * k)), int(std::ceil(doc.paperMm.height() * k)),
               QImage::Format_RGB32);
    img.setDotsPerMeterX(qRound(96 / 0.0254));
    img.setDotsPerMeterY(qRound(96 / 0.0254));
    img.fill(Qt::white);
    QPainter p(&img);
    doc.paintPage(index, p, k);
    p.end();
    return img;
}

inline bool dark(const QImage &img, int x, int y) { return qGray(img.pixel(x, y)) < 128; }

// The face every test lays out with; the measures of clipped texts depend on it.
inline QString songFace()
{
    Fonts::installSubstitutions();
    return QFontInfo(ReportFont{Fonts::song(), 9, false}.toQFont()).family();
}

} // namespace PageProbe
