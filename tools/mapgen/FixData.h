#pragma once

// Two pieces the province outlines leave out, as the outlines' own package adds them when it
// draws its map of China. Data only: the coordinates come from lib/coord/geo/fix/nanhai.js
// and lib/coord/geo/fix/diaoyuIsland.js of the npm package echarts 4.9.0 (Apache-2.0, notice
// in src/resources/map/LICENSE-echarts.txt).

#include <array>
#include <utility>

namespace mapgen {

using FixPoint = std::pair<double, double>;

// 钓鱼岛, part of 台湾: one ring, (longitude, latitude) in degrees.
inline constexpr std::array<FixPoint, 5> kDiaoyuRing{{
    {123.45165252685547, 25.73527164402261},
    {123.49731445312499, 25.73527164402261},
    {123.49731445312499, 25.750734064600884},
    {123.45165252685547, 25.750734064600884},
    {123.45165252685547, 25.73527164402261},
}};

// The 南海诸岛 inset, in its own drawing units: x to the right, y downwards, the frame
// 64 wide and 93.1 high. First the coast along its top, then the ten dashes of the
// boundary line, then the frame itself (a ring one unit thick).
struct InsetRing
{
    const FixPoint *points;
    int count;
};

namespace inset {
inline constexpr FixPoint kCoast[] = {{0, 3.5},  {7, 11.2}, {15, 11.9}, {30, 7},  {42, 0.7}, {52, 0.7},
                                      {56, 7.7}, {59, 0.7}, {64, 0.7},  {64, 0},  {5, 0},    {0, 3.5}};
inline constexpr FixPoint kDash1[] = {{13, 16.1}, {19, 14.7}, {16, 21.7}, {11, 23.1}, {13, 16.1}};
inline constexpr FixPoint kDash2[] = {{12, 32.2}, {14, 38.5}, {15, 38.5}, {13, 32.2}, {12, 32.2}};
inline constexpr FixPoint kDash3[] = {{16, 47.6}, {12, 53.2}, {13, 53.2}, {18, 47.6}, {16, 47.6}};
inline constexpr FixPoint kDash4[] = {{6, 64.4}, {8, 70}, {9, 70}, {8, 64.4}, {6, 64.4}};
inline constexpr FixPoint kDash5[] = {{23, 82.6}, {29, 79.8}, {30, 79.8}, {25, 82.6}, {23, 82.6}};
inline constexpr FixPoint kDash6[] = {{37, 70.7}, {43, 62.3}, {44, 62.3}, {39, 70.7}, {37, 70.7}};
inline constexpr FixPoint kDash7[] = {{48, 51.1}, {51, 45.5}, {53, 45.5}, {50, 51.1}, {48, 51.1}};
inline constexpr FixPoint kDash8[] = {{51, 35}, {51, 28.7}, {53, 28.7}, {53, 35}, {51, 35}};
inline constexpr FixPoint kDash9[] = {{52, 22.4}, {55, 17.5}, {56, 17.5}, {53, 22.4}, {52, 22.4}};
inline constexpr FixPoint kDash10[] = {{58, 12.6}, {62, 7}, {63, 7}, {60, 12.6}, {58, 12.6}};
inline constexpr FixPoint kFrame[] = {{0, 3.5},  {0, 93.1}, {64, 93.1}, {64, 0}, {63, 0},
                                      {63, 92.4}, {1, 92.4}, {1, 3.5},   {0, 3.5}};
} // namespace inset

inline constexpr double kInsetWidth = 64.0;
inline constexpr double kInsetHeight = 93.1;

template <std::size_t N>
constexpr InsetRing insetRing(const FixPoint (&points)[N])
{
    return {points, int(N)};
}

inline constexpr InsetRing kInsetCoast = insetRing(inset::kCoast);
inline constexpr std::array<InsetRing, 10> kInsetDashes{{
    insetRing(inset::kDash1), insetRing(inset::kDash2), insetRing(inset::kDash3),
    insetRing(inset::kDash4), insetRing(inset::kDash5), insetRing(inset::kDash6),
    insetRing(inset::kDash7), insetRing(inset::kDash8), insetRing(inset::kDash9),
    insetRing(inset::kDash10),
}};
inline constexpr InsetRing kInsetFrame = insetRing(inset::kFrame);

} // namespace mapgen
