#include "platform/report/ReportDocument.h"

#include "platform/Varint.h"
#include "platform/report/CupsJob.h"
#include "platform/db/DataError.h"
#include "platform/shell/Fonts.h"

#include <QDir>
#include <QFont>
#include <QPainter>
#include <QPen>
#include <QPrinter>
#include <QTemporaryFile>

#include <algorithm>
#include <cstring>
#include <future>
#include <stdexcept>
#include <unordered_map>

namespace {
constexpr qreal kUnitsPerMm = kReportUnitsPerMm;

QRectF toUnits(const QRectF &mm)
{
    return {mm.x() * kUnitsPerMm, mm.y() * kUnitsPerMm, mm.width() * kUnitsPerMm, mm.height() * kUnitsPerMm};
}
} // namespace

QFont ReportFont::toQFont() const
{
    QFont f(family);
    // What the face lacks comes from the fallbacks, character by character. The face asked
    // for is looked for under the names that stand in for it first, as a lone family would be.
    QStringList families = QFont::substitutes(family);
    if (families.isEmpty())
        families.append(family);
    f.setFamilies(families + Fonts::fallbacks());
    f.setPixelSize(qMax(1, qRound(points * 25.4 / 72.0 * kUnitsPerMm)));
    f.setBold(bold);
    // Unhinted outlines keep widths the same at every size and on every device; without
    // kerning a text is as wide as its characters.
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setKerning(false);
    f.setStyleStrategy(QFont::PreferOutline);
    return f;
}

void ReportDocument::paintPage(int index, QPainter &p, qreal pixelsPerMm) const
{
    if (index < 0 || index >= pageCount())
        return;
    p.save();
    // Every line left to right, a run of right-to-left text in it reversed: a widget's painter
    // would take its widget's direction and a printer's that of each text's first letter.
    p.setLayoutDirection(Qt::LeftToRight);
    p.scale(pixelsPerMm / kUnitsPerMm, pixelsPerMm / kUnitsPerMm);
    p.setBrush(Qt::NoBrush);
    QPen pen(Qt::black);
    pen.setCapStyle(Qt::SquareCap);
    pen.setJoinStyle(Qt::MiterJoin);
    float penNow = -1;
    int fontNow = -1;
    QList<QFont> qfonts;
    qfonts.reserve(fonts.size());
    for (const ReportFont &f : fonts)
        qfonts.append(f.toQFont());

    const ReportPage page = pages[size_t(index)];
    for (const ReportItem &it : page.items) {
        if (it.kind == ReportItem::Kind::Text) {
            if (fontNow != it.font) {
                fontNow = it.font;
                p.setFont(qfonts.value(it.font));
            }
            if (penNow != 0) {
                penNow = 0;
                p.setPen(Qt::black);
            }
            p.drawText(it.origin * kUnitsPerMm, it.text);
            continue;
        }
        if (penNow != it.pen) {
            penNow = it.pen;
            pen.setWidthF(it.pen * kUnitsPerMm);
            p.setPen(pen);
        }
        const QRectF r = toUnits(it.box);
        if (it.kind == ReportItem::Kind::Line)
            p.drawLine(r.topLeft(), r.bottomRight());
        else
            p.drawRect(r);
    }
    p.restore();
}

// ---- compact pages ---------------------------------------------------------------

// Where an item stands and how it looks: everything of it but a text's characters and the
// start of its baseline (which depends on the text's width).
struct ReportPages::Place
{
    ReportItem::Kind kind;
    quint8 font;
    quint16 align;
    float pen;
    QRectF box;
    qreal originY;

    // Exact: the same bits, not merely close.
    bool operator==(const Place &o) const
    {
        return kind == o.kind && font == o.font && align == o.align && sameBits(pen, o.pen)
            && sameBits(box.x(), o.box.x()) && sameBits(box.y(), o.box.y()) && sameBits(box.width(), o.box.width())
            && sameBits(box.height(), o.box.height()) && sameBits(originY, o.originY);
    }
    template<typename T>
    static bool sameBits(T a, T b) { return std::memcmp(&a, &b, sizeof a) == 0; }
    size_t hash() const
    {
        const double v[6] = {box.x(), box.y(), box.width(), box.height(), originY, double(pen)};
        return qHashBits(v, sizeof v, (size_t(kind) << 24) ^ (size_t(font) << 16) ^ align);
    }
};

namespace {

// How a packed text says where its baseline starts (the low two bits of its tag).
constexpr quint32 kStartGiven = 0;     // the position follows, as a double
constexpr quint32 kStartAtLeft = 1;    // where its box starts
constexpr quint32 kStartFromWidth = 2; // its width follows, in 1/64 units

// Where a centred or right-aligned text of that width starts: the same arithmetic the page
// builder places it with, so that packing can check the result bit for bit.
double startFromWidth(const QRectF &box, quint16 align, quint32 width64)
{
    const double w = (double(width64) / 64) / kUnitsPerMm;
    if (align & Qt::AlignHCenter)
        return box.left() + (box.width() - w) / 2;
    return box.right() - w;
}

// Past this many bytes the packed pages go to a temporary file.
int g_bytesInMemory = 32 * 1024 * 1024;

} // namespace

// Exact places, hashed on their bits: a report has a few hundred of them. Most look-ups are
// answered by a small table indexed by the hash, without the map.
struct ReportPages::PlaceIndex
{
    struct Hash
    {
        size_t operator()(const Place &p) const { return p.hash(); }
    };
    std::unordered_map<Place, int, Hash> map;
    static constexpr size_t kRecent = 1024;
    int recent[kRecent];
    PlaceIndex() { std::fill(std::begin(recent), std::end(recent), -1); }
};

void ReportPages::setBytesInMemory(int bytes)
{
    g_bytesInMemory = bytes;
}

ReportPages::ReportPages() : m_placeIndex(std::make_unique<PlaceIndex>()) {}

ReportPages::~ReportPages()
{
    if (m_written.valid())
        m_written.wait(); // the file must outlive its write
}

void ReportPages::finish()
{
    waitForWrite();
}

void ReportPages::waitForWrite() const
{
    if (!m_written.valid())
        return;
    std::future<void> written = std::move(m_written);
    written.get(); // a failed write is told here
}

int ReportPages::placeOf(const Place &p)
{
    if (!m_placeIndex)
        m_placeIndex = std::make_unique<PlaceIndex>();
    const size_t h = p.hash();
    int &recent = m_placeIndex->recent[h % PlaceIndex::kRecent];
    if (recent >= 0 && m_places[size_t(recent)] == p)
        return recent;
    const auto found = m_placeIndex->map.find(p);
    if (found != m_placeIndex->map.end())
        return recent = found->second;
    m_places.push_back(p);
    const int n = int(m_places.size()) - 1;
    m_placeIndex->map.emplace(p, n);
    return recent = n;
}

void ReportPages::beginPage()
{
    closePage();
    m_open = true;
    m_openStart = m_tail.size();
    m_openShared = -1;
    m_openCount = 0;
    m_lastPlace = -1;
}

void ReportPages::add(ReportItem &&item)
{
    if (m_inShared) {
        m_shared.back().push_back(std::move(item));
        return;
    }
    pack(item.kind, item.font, item.align, item.pen, item.box, item.origin, item.text);
}

void ReportPages::addText(quint8 font, quint16 align, const QRectF &box, const QPointF &origin, QStringView text)
{
    if (m_inShared) {
        ReportItem it;
        it.font = font;
        it.align = align;
        it.box = box;
        it.origin = origin;
        it.text = text.toString();
        m_shared.back().push_back(std::move(it));
        return;
    }
    pack(ReportItem::Kind::Text, font, align, 0, box, origin, text);
}

void ReportPages::pack(ReportItem::Kind kind, quint8 font, quint16 align, float pen, const QRectF &box,
                       const QPointF &origin, QStringView text)
{
    // Packed at once: a place (named by its number), for a text the start of its baseline and
    // its characters.
    const Place p{kind, font, align, pen, box, kind == ReportItem::Kind::Text ? origin.y() : 0};
    // Pages of a report mostly repeat the places of the page before, item for item.
    if (m_openCount >= m_pagePlaces.size())
        m_pagePlaces.push_back(-1);
    // Else they follow the place that followed the item before last time (a page whose
    // empty texts are left out is shifted against the page before).
    int &place = m_pagePlaces[m_openCount++];
    if (place < 0 || !(m_places[size_t(place)] == p)) {
        const int next = m_lastPlace >= 0 ? m_nextPlace[size_t(m_lastPlace)] : -1;
        place = next >= 0 && m_places[size_t(next)] == p ? next : placeOf(p);
    }
    if (m_nextPlace.size() < m_places.size())
        m_nextPlace.resize(m_places.size(), -1);
    if (m_lastPlace >= 0)
        m_nextPlace[size_t(m_lastPlace)] = place;
    m_lastPlace = place;
    const qsizetype textBytes = text.size() * qsizetype(sizeof(QChar));
    const qsizetype before = m_tail.size();
    const qsizetype most = 5 + 8 + 5 + textBytes;
    if (m_tail.capacity() < before + most)
        m_tail.reserve(std::max<qsizetype>(
            before + most, std::min<qsizetype>(2 * m_tail.capacity() + 4096, g_bytesInMemory + 65536)));
    m_tail.resize(before + most);
    char *out = Varint::put(m_tail.data() + before, quint32(place));
    if (kind == ReportItem::Kind::Text) {
        // Kept small, since every byte is written out once: a left-aligned text starts where
        // its box does, a centred or right-aligned one where its width (a whole number of
        // 1/64 units, as fonts measure) puts it, and one of Latin-1 characters alone (numbers,
        // codes) takes a byte each.
        const double x = origin.x();
        quint32 start = kStartGiven;
        qint64 width64 = -1;
        if (Place::sameBits(x, p.box.left())) {
            start = kStartAtLeft;
        } else if (align & (Qt::AlignHCenter | Qt::AlignRight)) {
            const double mm = (align & Qt::AlignHCenter) ? p.box.width() - 2 * (x - p.box.left()) : p.box.right() - x;
            const double guess = std::round(mm * kUnitsPerMm * 64);
            if (guess >= 0 && guess < 4294967295.0) {
                width64 = qint64(guess);
                if (Place::sameBits(x, startFromWidth(p.box, align, quint32(width64))))
                    start = kStartFromWidth;
            }
        }
        const QStringView chars = text;
        const bool narrow = std::all_of(chars.begin(), chars.end(), [](QChar c) { return c.unicode() < 0x100; });
        out = Varint::put(out, quint32(chars.size()) << 3 | (narrow ? 4u : 0u) | start);
        if (start == kStartGiven) {
            std::memcpy(out, &x, sizeof x);
            out += sizeof x;
        } else if (start == kStartFromWidth) {
            out = Varint::put(out, quint32(width64));
        }
        if (narrow) {
            for (const QChar c : chars)
                *out++ = char(c.unicode());
        } else {
            std::memcpy(out, text.data(), size_t(textBytes));
            out += textBytes;
        }
    }
    m_tail.resize(out - m_tail.constData());
}

void ReportPages::beginShared()
{
    m_shared.emplace_back();
    m_inShared = true;
}

int ReportPages::endShared()
{
    m_inShared = false;
    m_shared.back().shrink_to_fit();
    return int(m_shared.size()) - 1;
}

void ReportPages::useShared(int block)
{
    m_openShared = block;
}

void ReportPages::closePage()
{
    if (!m_open)
        return;
    m_open = false;
    m_index.push_back({m_fileBytes + m_openStart, quint32(m_tail.size() - m_openStart), m_openShared});
    if (m_tail.size() < g_bytesInMemory)
        return;
    if (!m_file) {
        auto file = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/orvane-pages-XXXXXX"));
        if (!file->open())
            return; // no room for a file: the pages stay in memory
        m_file = std::move(file);
    }
    // Written on a worker while the next pages are laid out, one buffer at a time: the two
    // buffers take turns, so their room is reused rather than touched afresh.
    waitForWrite();
    std::swap(m_writing, m_tail);
    m_tail.resize(0);
    if (m_tail.capacity() < m_writing.size())
        m_tail.reserve(m_writing.size() + 65536);
    QFile *file = m_file.get();
    const char *data = m_writing.constData();
    const qint64 size = m_writing.size();
    const qint64 at = m_fileBytes;
    m_fileBytes += size;
    m_written = std::async(std::launch::async, [file, data, size, at] {
        // Flushed at once: the file's own buffer keeps nothing back.
        if (!file->seek(at) || file->write(data, size) != size || !file->flush())
            throw DataError(QStringLiteral("报表的页面无法写入临时文件“%1”（%2），报表没有完成。请腾出磁盘空间后再试。")
                                .arg(QDir::toNativeSeparators(file->fileName()), file->errorString()));
    });
}

QByteArray ReportPages::packedPage(size_t i) const
{
    const qint64 offset = m_index[i].offset;
    const quint32 size = m_index[i].size;
    if (offset >= m_fileBytes)
        return QByteArray::fromRawData(m_tail.constData() + (offset - m_fileBytes), qsizetype(size));
    waitForWrite();
    QByteArray bytes;
    if (m_file->seek(offset))
        bytes = m_file->read(size);
    if (bytes.size() != qsizetype(size))
        throw DataError(QStringLiteral("报表的页面无法从临时文件“%1”读回（%2）。请重新生成报表。")
                            .arg(QDir::toNativeSeparators(m_file->fileName()), m_file->errorString()));
    return bytes;
}

ReportPage ReportPages::unpack(const QByteArray &bytes, int shared) const
{
    ReportPage page;
    if (shared >= 0)
        page.items = m_shared[size_t(shared)];
    const char *p = bytes.constData();
    const char *end = p + bytes.size();
    while (p < end) {
        const Place &pl = m_places[Varint::get(p)];
        ReportItem it;
        it.kind = pl.kind;
        it.font = pl.font;
        it.align = pl.align;
        it.pen = pl.pen;
        it.box = pl.box;
        if (it.kind == ReportItem::Kind::Text) {
            const quint32 tag = Varint::get(p);
            const qsizetype n = qsizetype(tag >> 3);
            double x = pl.box.left();
            if ((tag & 3) == kStartGiven) {
                memcpy(&x, p, sizeof x);
                p += sizeof x;
            } else if ((tag & 3) == kStartFromWidth) {
                x = startFromWidth(pl.box, pl.align, Varint::get(p));
            }
            if (tag & 4) {
                it.text = QString::fromLatin1(p, n);
                p += n;
            } else {
                it.text = QString(reinterpret_cast<const QChar *>(p), n);
                p += n * qsizetype(sizeof(QChar));
            }
            it.origin = QPointF(x, pl.originY);
        }
        page.items.push_back(std::move(it));
    }
    return page;
}

ReportPage ReportPages::operator[](size_t i) const
{
    if (m_open && i == m_index.size())
        return unpack(QByteArray::fromRawData(m_tail.constData() + m_openStart, m_tail.size() - m_openStart),
                      m_openShared);
    return unpack(packedPage(i), m_index[i].shared);
}

namespace {
// The page order is ours to follow on every printer; the copies only where the printer
// cannot make them itself.
QList<int> arrangeForPrinter(const QPrinter &printer, QList<int> pages)
{
    if (printer.pageOrder() == QPrinter::LastPageFirst)
        std::reverse(pages.begin(), pages.end());
    const int copies = printer.supportsMultipleCopies() ? 1 : qMax(1, printer.copyCount());
    if (copies == 1)
        return pages;
    QList<int> out;
    out.reserve(pages.size() * copies);
    if (printer.collateCopies()) {
        for (int c = 0; c < copies; ++c)
            out += pages;
    } else {
        for (const int page : std::as_const(pages))
            out.insert(out.size(), copies, page);
    }
    return out;
}
} // namespace

QList<int> printSequence(const QPrinter &printer, int pageCount)
{
    QList<int> pages;
    const QPageRanges ranges = printer.pageRanges();
    if (printer.printRange() == QPrinter::PageRange && !ranges.isEmpty()) {
        for (const QPageRanges::Range &r : ranges.toRangeList()) {
            for (int i = qMax(1, r.from); i <= qMin(pageCount, r.to); ++i)
                pages.append(i);
        }
    } else {
        for (int i = 1; i <= pageCount; ++i)
            pages.append(i);
    }
    return arrangeForPrinter(printer, pages);
}

bool printReportPages(const ReportDocument &doc, QPagedPaintDevice &device, int fromPage, int toPage)
{
    QList<int> pages;
    for (int i = fromPage; i <= toPage; ++i)
        pages.append(i);
    if (auto *printer = dynamic_cast<QPrinter *>(&device))
        pages = arrangeForPrinter(*printer, pages);
    return printReportPages(doc, device, pages);
}

bool printReportPages(const ReportDocument &doc, QPagedPaintDevice &device, const QList<int> &pages,
                      const std::function<bool(int printed)> &printed)
{
    QPainter p;
    const qint64 since = CupsJob::now();
    if (!p.begin(&device))
        return false;
    const qreal k = device.logicalDpiX() / 25.4;
    for (int n = 0; n < pages.size(); ++n) {
        if (n > 0)
            device.newPage();
        doc.paintPage(pages.at(n) - 1, p, k);
        if (printed && !printed(n + 1)) {
            // Before the painter ends, which would hand the job over; where the printer cannot
            // abort, the job it hands over is taken back.
            auto *printer = dynamic_cast<QPrinter *>(&device);
            const bool aborted = printer && printer->abort();
            p.end();
            if (printer && !aborted && printer->outputFormat() == QPrinter::NativeFormat)
                CupsJob::cancelNewest(printer->printerName(), printer->docName(), since);
            return false;
        }
    }
    return p.end();
}
