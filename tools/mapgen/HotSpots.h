#pragma once

#include <QColor>
#include <QRect>
#include <QString>

#include <array>

namespace mapgen {

// The picture the map window shows unscaled, at (9, 9) inside its panel.
constexpr int kPictureWidth = 584;
constexpr int kPictureHeight = 456;
constexpr int kPictureLeft = 9;
constexpr int kPictureTop = 9;

// The 南海诸岛 inset sits in the empty lower right of the picture, clear of every hot spot;
// its boundary line is drawn, unsmoothed, in a colour used nowhere else.
constexpr QRect kInsetBox(420, 330, 164, 126);
constexpr QRgb kBoundaryColour = qRgb(150, 60, 110);

// Extra renderings written beside the picture: twice the size for high-density screens, and
// for each size an 8-bit index per pixel: 0 where no province's fill shows, else
// 1 + hot spot (in the table's order) + 34 × level, where level 0 is the province's plain
// fill, levels 1 to 3 its fill mixed ¾, ½ and ¼ with the outline grey (its edges), and
// levels 4 to 6 its fill mixed ¾, ½ and ¼ with white (under the names' halos).
constexpr int kHighDensityScale = 2;
constexpr int kIndexSteps = 4; // the mixes are in quarters
constexpr QRgb kOutlineGrey = qRgb(120, 120, 120);

// Where the map window lays its hot spots, in panel pixels; the picture writes each name there.
struct HotSpot
{
    const char16_t *name;
    int left;
    int top;
    int width;
    int height;

    QString province() const { return QString::fromUtf16(name); }
    QRect pictureRect() const
    {
        return QRect(left - kPictureLeft, top - kPictureTop, width, height);
    }
};

inline const std::array<HotSpot, 34> &hotSpots()
{
    static const std::array<HotSpot, 34> table{{
        {u"黑龙江", 419, 56, 38, 25},
        {u"吉林", 423, 92, 30, 17},
        {u"辽宁", 404, 110, 28, 17},
        {u"北京", 355, 131, 28, 17},
        {u"河北", 363, 149, 23, 17},
        {u"天津", 384, 144, 23, 17},
        {u"山东", 378, 165, 23, 17},
        {u"江苏", 393, 187, 23, 17},
        {u"山西", 338, 164, 23, 17},
        {u"宁夏", 296, 158, 23, 17},
        {u"内蒙古", 277, 138, 45, 17},
        {u"青海", 221, 169, 23, 17},
        {u"新疆", 156, 121, 23, 17},
        {u"西藏", 159, 197, 23, 17},
        {u"四川", 267, 218, 23, 17},
        {u"甘肃", 283, 182, 23, 17},
        {u"河南", 349, 187, 23, 17},
        {u"陕西", 313, 190, 23, 17},
        {u"上海", 424, 201, 23, 17},
        {u"安徽", 377, 204, 23, 17},
        {u"湖北", 344, 212, 23, 17},
        {u"重庆", 306, 222, 23, 17},
        {u"云南", 259, 273, 23, 17},
        {u"贵州", 302, 255, 23, 17},
        {u"湖南", 340, 241, 23, 17},
        {u"江西", 371, 235, 23, 17},
        {u"浙江", 403, 226, 23, 17},
        {u"福建", 390, 254, 23, 17},
        {u"广东", 354, 275, 23, 17},
        {u"广西", 316, 280, 23, 17},
        {u"海南", 333, 320, 23, 17},
        {u"澳门", 352, 304, 23, 17},
        {u"香港", 373, 293, 23, 17},
        {u"台湾", 417, 273, 23, 17},
    }};
    return table;
}

} // namespace mapgen
