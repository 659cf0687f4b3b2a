// KyvStereoKernelsTest: the fast stereo kernels against their reference loops on odd sizes and page-end buffers, and what the refinement and layer blur do.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "ImagingTestUtils.h"
#include "KyvStereoApertures.h"
#include "KyvStereoKernels.h"

namespace kyv::stereo_kernels {
namespace {

using imaging_test::GuardedBuffer;
using imaging_test::fillRandom;
using imaging_test::planeSpan;

// Strides count pixels, which are bytes for a one-byte plane; where chroma is interleaved or a
// picture has two channels, width and stride are both doubled.
struct Size {
    int width;
    int height;
    int stride;
};
// The first two are smaller than a 5x5 window, so neighbourhoods reach past the plane's edge at
// each pixel. The widths 17, 31 and 64 lie one past 16, one short of 32 and on a whole multiple of
// both, which leaves different remainders for a loop that takes many pixels at once.
const Size kSizes[] = {{1, 1, 1}, {3, 2, 5}, {17, 9, 17}, {31, 13, 40}, {64, 7, 67}};

TEST(KyvStereoKernelsTest, Census_WhenOddSizesAtPageEnd_MatchesReference) {
    for (const Size& s : kSizes) {
        GuardedBuffer src(planeSpan(s.stride, s.width, s.height));
        fillRandom(src.data(), src.size(), static_cast<uint32_t>(s.width * 7 + s.height));
        // The census words are packed, one per pixel without padding, while the source rows keep
        // their stride. A kernel that used one for the other would go wrong on 3x2 with stride 5.
        std::vector<uint32_t> ref(static_cast<size_t>(s.width) * s.height);
        std::vector<uint32_t> fast(ref.size());
        censusRef(src.data(), s.stride, s.width, s.height, ref.data());
        census(src.data(), s.stride, s.width, s.height, fast.data());
        EXPECT_EQ(ref, fast) << s.width << "x" << s.height;
    }
}

// Pixel 12 is the centre of the 5x5 plane, so its 24 neighbours are all real pixels. Each is
// darker (0 against 200) and sets one bit, which gives 0xFFFFFF.
TEST(KyvStereoKernelsTest, Census_WhenCentreBrightest_SetsEveryBit) {
    uint8_t plane[25] = {};
    plane[12] = 200;
    uint32_t words[25];
    census(plane, 5, 5, 5, words);
    EXPECT_EQ(0xFFFFFFu, words[12]);
    // The corner's top-left neighbour lies outside the plane and is replaced by the corner's own
    // value. Equal values leave the bit clear, so the comparison is strict: a neighbour has to be
    // darker than the centre.
    EXPECT_EQ(0u, words[0] & (1u << 23)) << "the top-left neighbour repeats the corner itself";
}

TEST(KyvStereoKernelsTest, WindowCostStream_WhenOddSizes_MatchesReferenceRowsAsDoesEachCost) {
    struct Case {
        // In the 40 pixel wide case the 64 levels outnumber the columns, so the highest ones reach
        // outside the right view at any x. In the last case a radius of 6 spans 13 columns, the
        // whole width of the picture.
        int width, height, levels, radius;
    } cases[] = {{1, 1, 2, 1}, {9, 5, 4, 1}, {23, 11, 16, 2}, {40, 17, 64, 4}, {13, 30, 8, 6}};
    for (const Case& c : cases) {
        const size_t n = static_cast<size_t>(c.width) * c.height;
        std::vector<uint32_t> left(n), right(n);
        fillRandom(reinterpret_cast<uint8_t*>(left.data()), n * 4, 11);
        fillRandom(reinterpret_cast<uint8_t*>(right.data()), n * 4, 12);
        // Census words use the low 24 bits, one per neighbour. The random fill sets all 32, so the
        // top byte is cleared to keep the inputs such as census makes them.
        for (auto& w : left) w &= 0xFFFFFFu;
        for (auto& w : right) w &= 0xFFFFFFu;
        WindowCostStream stream(left.data(), right.data(), c.width, c.height, c.levels, c.radius);
        // One row of costs for all levels: the cost of level d at column x is at d * width + x,
        // the layout in which the stream returns its rows too.
        std::vector<uint16_t> ref(static_cast<size_t>(c.levels) * c.width);
        for (int y = 0; y < c.height; ++y) {
            // The stream keeps its own position: next takes no row number, so it has to be called
            // once per row from the top. The row it returns is compared through a copy before the
            // following call.
            const uint16_t* row = stream.next();
            ASSERT_NE(nullptr, row);
            windowCostRowRef(left.data(), right.data(), c.width, c.height, c.levels, c.radius, y, ref.data());
            ASSERT_EQ(ref, std::vector<uint16_t>(row, row + ref.size())) << c.width << "x" << c.height << " row " << y;
            // windowCostAt takes one pixel and one level directly, without going through the rows
            // before, and has to agree with the row version at the picture's edges as well.
            for (int d = 0; d < c.levels; ++d) {
                for (int x = 0; x < c.width; ++x) {
                    ASSERT_EQ(ref[static_cast<size_t>(d) * c.width + x],
                              windowCostAt(left.data(), right.data(), c.width, c.height, c.radius, x, y, d))
                        << c.width << "x" << c.height << " at " << x << "," << y << " level " << d;
                }
            }
        }
        // After the last row the stream reports its end with null, so a caller can loop on that.
        EXPECT_EQ(nullptr, stream.next());
    }
}

TEST(KyvStereoKernelsTest, WinnerTakeAll_WhenCostsGiven_PicksChecksAndRefines) {
    // Four pixels, four levels. Pixel 2 has a clear minimum at level 2 with a
    // symmetric valley (no sub-pixel step); pixel 3 at level 2 leaning towards
    // 3; pixel 0 is flat (not unique); pixel 1's right-view partner prefers
    // another level (fails the check).
    const int w = 4, levels = 4;
    // Indexed by level first, so a pixel's costs read down a column. Right pixel r meets left
    // pixel r + d at level d: right pixel 0 reads 50, 40, 10, 30 along the diagonal and prefers
    // level 2. That agrees with pixel 2's match and refutes pixel 1, whose best level inside the
    // view is 1 (cost 40).
    const uint16_t costs[levels][w] = {
        {50, 50, 90, 90},
        {50, 40, 40, 60},
        {50, 30, 10, 10},
        {50, 20, 40, 30},
    };
    std::vector<uint16_t> row;
    // Flattened level after level, as winnerTakeAll reads it: the cost of level 2 at pixel 3 lands
    // at 2 * 4 + 3 = 11.
    for (const auto& r : costs) row.insert(row.end(), r, r + w);
    Kyv_wtaScratch_t scratch;
    uint16_t disparity[w];
    uint8_t valid[w];
    winnerTakeAll(row.data(), w, levels, 5, 0, scratch, disparity, valid);
    EXPECT_EQ(0, valid[0]);
    // Disparities are in sixteenths of a pixel. The costs on both sides of the minimum are 40, so
    // level 2 comes out as exactly 32.
    EXPECT_EQ(2 * 16, disparity[2]);
    EXPECT_EQ(1, valid[2]);
    // The costs beside the minimum of 10 are 60 at level 1 and 30 at level 3, so the sub-pixel
    // step goes towards the cheaper side: above 32 but below 48.
    EXPECT_GT(disparity[3], 2 * 16);
    EXPECT_LT(disparity[3], 3 * 16);
    EXPECT_EQ(1, valid[3]);
    EXPECT_EQ(0, valid[1]);
}

TEST(KyvStereoKernelsTest, WinnerTakeAll_WhenDisparityReachesPastTheRightViewsEdge_IsNoCandidate) {
    // Pixel 1's lowest cost lies at level 3, whose right pixel (1 - 3) is
    // outside the view: of levels 0 and 1, it takes 1.
    const int w = 4, levels = 4;
    // Pixel 1's column reads 60, 30, 90, 5. Without the edge rule the 5 at level 3 would win, but
    // at levels 2 and 3 the right pixel would be -1 and -2.
    const uint16_t costs[levels][w] = {
        {90, 60, 90, 90},
        {90, 30, 90, 90},
        {90, 90, 90, 90},
        {90, 5, 90, 90},
    };
    std::vector<uint16_t> row;
    for (const auto& r : costs) row.insert(row.end(), r, r + w);
    Kyv_wtaScratch_t scratch;
    uint16_t disparity[w];
    uint8_t valid[w];
    winnerTakeAll(row.data(), w, levels, 5, 3, scratch, disparity, valid);
    // Exactly level 1, with no sub-pixel step, although the costs on its two sides (60 and 90)
    // differ; level 2 lies outside the view as well.
    EXPECT_EQ(1 * 16, disparity[1]);
}

TEST(KyvStereoKernelsTest, FillLeftBand_WhenChecksFailedInTheBand_TakesTheKeptMatchOnTheRight) {
    struct Case {
        const char* what;
        // Number of columns from the left in which holes are filled. The match they take may lie
        // right of the band: with band 2, columns 0 and 1 take 48 from column 3.
        int band;
        std::vector<uint16_t> disparity;
        std::vector<uint8_t> valid;
        // Each hole in the band takes the nearest kept match on its right, whatever its depth: {3,
        // 96, 0, 0, 160, 16} gives 96 to column 0 and 160 to columns 2 and 3. A row with no kept
        // match keeps its values.
        std::vector<uint16_t> expected;
    } cases[] = {
        {"a near surface touching the edge", 4, {0, 0, 0, 0, 640, 640, 16}, {0, 0, 0, 0, 1, 1, 1},
         {640, 640, 640, 640, 640, 640, 16}},
        {"kept matches inside the band stay", 4, {3, 96, 0, 0, 160, 16}, {0, 1, 0, 0, 1, 1},
         {96, 96, 160, 160, 160, 16}},
        {"holes right of the band stay", 2, {0, 0, 7, 48}, {0, 0, 0, 1}, {48, 48, 7, 48}},
        {"no kept match on the row", 3, {5, 6, 7}, {0, 0, 0}, {5, 6, 7}},
    };
    for (Case& c : cases) {
        const int width = static_cast<int>(c.disparity.size());
        // The table's input stays untouched for the reference and the messages; fast starts as a
        // copy because its call reads and writes one buffer.
        std::vector<uint16_t> ref(c.disparity.size()), fast = c.disparity;
        fillLeftBandRef(c.disparity.data(), c.valid.data(), width, 1, c.band, ref.data());
        fillLeftBand(fast.data(), c.valid.data(), width, 1, c.band, fast.data());  // in place
        EXPECT_EQ(c.expected, ref) << c.what;
        EXPECT_EQ(c.expected, fast) << c.what;
    }
}

TEST(KyvStereoKernelsTest, FillLeftBand_WhenOddSizesAtPageEnd_MatchesReference) {
    for (const Size& s : kSizes) {
        // Band 0 has no column to fill, and width + 3 is wider than the row, so the kernels have
        // to stop at the row's end. For the 1x1 plane width / 2 is 0 too.
        for (int band : {0, 1, s.width / 2, s.width, s.width + 3}) {
            const size_t n = static_cast<size_t>(s.width) * s.height;
            // GuardedBuffer holds bytes, so 16-bit planes take twice the pixel count and are
            // viewed through a cast. Input and outputs are separate here, the use that the table
            // of cases leaves to the reference.
            GuardedBuffer disparityBytes(n * sizeof(uint16_t)), valid(n);
            GuardedBuffer refBytes(n * sizeof(uint16_t)), fastBytes(n * sizeof(uint16_t));
            fillRandom(disparityBytes.data(), disparityBytes.size(), static_cast<uint32_t>(s.width + band));
            fillRandom(valid.data(), n, static_cast<uint32_t>(s.height + 5));
            // About one pixel in four is kept, so runs of several holes are common and a short row
            // may have no match at all.
            for (size_t i = 0; i < n; ++i) valid.data()[i] = valid.data()[i] % 4 == 0 ? 1 : 0;
            const auto* disparity = reinterpret_cast<const uint16_t*>(disparityBytes.data());
            fillLeftBandRef(disparity, valid.data(), s.width, s.height, band, reinterpret_cast<uint16_t*>(refBytes.data()));
            fillLeftBand(disparity, valid.data(), s.width, s.height, band, reinterpret_cast<uint16_t*>(fastBytes.data()));
            ASSERT_EQ(0, std::memcmp(refBytes.data(), fastBytes.data(), n * sizeof(uint16_t)))
                    << s.width << "x" << s.height << " band " << band;
        }
    }
}

TEST(KyvStereoKernelsTest, FillHoles_WhenHolesBetweenDepths_TakesFartherSide) {
    // Planes of rows; '.' marks a hole (its value is what the table says
    // before the fill).
    struct Case {
        const char* what;
        int width;
        // Smaller disparity means farther, so 48 is taken over 160. On a single row just two
        // directions can meet a match, and the smaller value is taken. Where all eight meet one,
        // it is the second smallest: 8, 150 and six times 160 give 150, and three 16s among 160s
        // still give 16.
        std::vector<uint16_t> disparity;
        std::vector<uint8_t> valid;
        // What a hole held before does not survive: the 9s become 32, and with no match to take
        // from, 5 and 6 become 0. fillLeftBand, in contrast, leaves such a row as it was.
        std::vector<uint16_t> expected;
    } cases[] = {
        {"between near and far on a row", 4, {160, 0, 0, 48}, {1, 0, 0, 1}, {160, 48, 48, 48}},
        {"at the left edge", 3, {0, 0, 80}, {0, 0, 1}, {80, 80, 80}},
        {"at the right edge", 3, {32, 9, 9}, {1, 0, 0}, {32, 32, 32}},
        {"no valid pixel", 2, {5, 6}, {0, 0}, {0, 0}},
        // Background (16) above a gap in a near surface (160): the row meets
        // the surface on both sides, the three upper directions meet the
        // background.
        {"background through a gap", 3,
         {16, 16, 16,
          160, 0, 160,
          160, 160, 160},
         {1, 1, 1,
          1, 0, 1,
          1, 1, 1},
         {16, 16, 16,
          160, 16, 160,
          160, 160, 160}},
        // One stray far value (8) among near ones (160, 150): the second
        // smallest of the eight.
        {"one stray direction", 3,
         {160, 160, 160,
          150, 0, 160,
          160, 160, 8},
         {1, 1, 1,
          1, 0, 1,
          1, 1, 1},
         {160, 160, 160,
          150, 150, 160,
          160, 160, 8}},
    };
    for (Case& c : cases) {
        const int height = static_cast<int>(c.disparity.size()) / c.width;
        std::vector<uint16_t> ref(c.disparity.size()), fast = c.disparity;
        fillHolesRef(c.disparity.data(), c.valid.data(), c.width, height, ref.data());
        // With source and destination the same, a hole filled earlier must not pass for a match
        // when later ones are worked out: the result has to equal the reference's, which read an
        // untouched input.
        fillHoles(fast.data(), c.valid.data(), c.width, height, fast.data());  // in place
        EXPECT_EQ(c.expected, ref) << c.what;
        EXPECT_EQ(c.expected, fast) << c.what;
    }
}

TEST(KyvStereoKernelsTest, FillHoles_WhenOddSizesAtPageEnd_MatchesReference) {
    for (const Size& s : kSizes) {
        const size_t n = static_cast<size_t>(s.width) * s.height;
        GuardedBuffer disparityBytes(n * sizeof(uint16_t)), valid(n);
        GuardedBuffer refBytes(n * sizeof(uint16_t)), fastBytes(n * sizeof(uint16_t));
        fillRandom(disparityBytes.data(), disparityBytes.size(), static_cast<uint32_t>(s.width));
        fillRandom(valid.data(), n, static_cast<uint32_t>(s.height + 7));
        auto* disparity = reinterpret_cast<uint16_t*>(disparityBytes.data());
        for (size_t i = 0; i < n; ++i) {
            // Keeps the low ten bits, so disparities go up to 1023, just under 64 pixels in
            // sixteenths. With the next line about one pixel in three is a match, and holes meet
            // matches at many distances.
            disparity[i] &= 0x3FF;
            valid.data()[i] = valid.data()[i] % 3 == 0 ? 1 : 0;
        }
        fillHolesRef(disparity, valid.data(), s.width, s.height, reinterpret_cast<uint16_t*>(refBytes.data()));
        fillHoles(disparity, valid.data(), s.width, s.height, reinterpret_cast<uint16_t*>(fastBytes.data()));
        ASSERT_EQ(0, std::memcmp(refBytes.data(), fastBytes.data(), n * sizeof(uint16_t))) << s.width << "x" << s.height;
    }
}

TEST(KyvStereoKernelsTest, DropLoneSpeckles_WhenSmallGroupNearerThanHolesAround_DropsIt) {
    // A plane of holes filled with disparity 10 (one column of them, 1,
    // with 8) and a 3x3 group of kept matches at columns 3 to 5 of rows 2
    // to 4; from column 7 on, a large kept surface (disparity 40).
    constexpr int kWidth = 16, kHeight = 8;
    struct Case {
        const char* what;
        // A group needs fewer pixels than this to be dropped: the 3x3 group counts 9, so it goes
        // at 10 and stays at 9.
        int maxSize;
        // Compared with the holes beside the group, which hold 160. At 640 the group is clearly
        // nearer and can go; at 160 its steps put it just 3 to 5 above them, well within the 32
        // passed to the kernel, and it stays.
        uint16_t group;       // the group's disparity (before its steps)
        // At column 6 this match touches both the group and the surface. With the group at 640
        // their disparities differ by 5 and join, which adds the 72 pixels from column 7 on. With
        // the group at 320 they do not join, but a kept neighbour of another depth is enough to
        // spare the group.
        int bridgeColumn;     // a kept match on row 3 at the surface's depth (-1: none)
        // The group begins at column 3, so with 4 part of it lies left of this limit, and that
        // spares all nine pixels.
        int firstColumn;
        bool dropped;
    } cases[] = {
        {"alone, small and nearer than the holes", 10, 40 * 16, -1, 0, true},
        {"alone but not smaller than the limit", 9, 40 * 16, -1, 0, false},
        {"joined to the large surface at its own depth", 10, 40 * 16, 6, 0, false},
        {"beside a kept match of another depth", 10, 20 * 16, 6, 0, false},
        {"as far as the holes around it (background in a gap)", 10, 10 * 16, -1, 0, false},
        {"reaching into the band at the left edge", 10, 40 * 16, -1, 4, false},
    };
    for (const Case& c : cases) {
        std::vector<uint16_t> disparity(kWidth * kHeight, 10 * 16);
        std::vector<uint8_t> valid(disparity.size(), 0);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const size_t i = static_cast<size_t>(y) * kWidth + x;
                if (x == 1) disparity[i] = 8 * 16;
                if (x >= 3 && x <= 5 && y >= 2 && y <= 4) {
                    // Columns 3 to 5 get 3, 4 and 5 sixteenths more, so the group has to be joined
                    // by closeness and not by equal values.
                    disparity[i] = static_cast<uint16_t>(c.group + x);  // steps within the group
                    valid[i] = 1;
                } else if (x >= 7 || (y == 3 && x == c.bridgeColumn)) {
                    disparity[i] = 40 * 16;
                    valid[i] = 1;
                }
            }
        }
        // The kernel changes both planes in place, so each version gets its own copies and the
        // originals remain for the expected values.
        std::vector<uint16_t> refDisparity = disparity, fastDisparity = disparity;
        std::vector<uint8_t> ref = valid, fast = valid;
        dropLoneSpecklesRef(refDisparity.data(), ref.data(), kWidth, kHeight, c.maxSize, 32, c.firstColumn);
        dropLoneSpeckles(fastDisparity.data(), fast.data(), kWidth, kHeight, c.maxSize, 32, c.firstColumn);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const size_t i = static_cast<size_t>(y) * kWidth + x;
                // A dropped pixel becomes a hole and holds a fill value, so mark and disparity
                // change together; everything outside the group has to come out as built.
                const bool inGroup = x >= 3 && x <= 5 && y >= 2 && y <= 4;
                // Dropped, the group takes the farthest hole beside it (10:
                // column 1 lies two columns away).
                EXPECT_EQ(inGroup && c.dropped ? 0 : valid[i], ref[i]) << c.what << " at " << x << "," << y;
                EXPECT_EQ(inGroup && c.dropped ? 10 * 16 : disparity[i], refDisparity[i])
                    << c.what << " at " << x << "," << y;
            }
        }
        EXPECT_EQ(ref, fast) << c.what;
        EXPECT_EQ(refDisparity, fastDisparity) << c.what;
    }
}

TEST(KyvStereoKernelsTest, DropLoneSpeckles_WhenOddSizesAtPageEnd_MatchesReference) {
    for (const Size& s : kSizes) {
        // The range also sets the first column below: range % 5 gives 0, 2 and 0, and 2 lies past
        // the only column of the 1x1 plane.
        for (const int range : {0, 32, 200}) {
            const size_t n = static_cast<size_t>(s.width) * s.height;
            GuardedBuffer refBytes(n * sizeof(uint16_t)), fastBytes(n * sizeof(uint16_t)), ref(n), fast(n);
            fillRandom(refBytes.data(), refBytes.size(), static_cast<uint32_t>(s.width + range));
            fillRandom(ref.data(), n, static_cast<uint32_t>(s.height + 3));
            auto* refDisparity = reinterpret_cast<uint16_t*>(refBytes.data());
            for (size_t i = 0; i < n; ++i) {
                // Values below 256 lie close enough for range 200 to join most neighbours, while
                // at range 0 few of them do, so groups come out both large and tiny.
                refDisparity[i] &= 0xFF;
                ref.data()[i] = ref.data()[i] % 3 != 0 ? 1 : 0;
            }
            // Copied after the masking above, so both versions begin from the same disparities and
            // marks.
            std::memcpy(fastBytes.data(), refBytes.data(), refBytes.size());
            std::memcpy(fast.data(), ref.data(), n);
            dropLoneSpecklesRef(refDisparity, ref.data(), s.width, s.height, 6, range, range % 5);
            dropLoneSpeckles(reinterpret_cast<uint16_t*>(fastBytes.data()), fast.data(), s.width, s.height, 6, range,
                             range % 5);
            ASSERT_EQ(0, std::memcmp(ref.data(), fast.data(), n)) << s.width << "x" << s.height << " range " << range;
            // The marks alone would not show a dropped group that was given a wrong fill, so the
            // disparities are compared too.
            ASSERT_EQ(0, std::memcmp(refBytes.data(), fastBytes.data(), refBytes.size()))
                << s.width << "x" << s.height << " range " << range;
        }
    }
}

TEST(KyvStereoKernelsTest, FillAlongPicture_WhenHoleNotHidden_TakesTheDepthOfItsColour) {
    // Rows of 16: a bright far surface (disparity 10), a dark near one (40)
    // over columns 6 to 11, the far one again from 12. One column is a hole
    // holding the farther fill's value, with its own colour.
    constexpr int kWidth = 16, kHeight = 5;
    constexpr uint16_t kNear = 40 * 16, kFar = 10 * 16;
    constexpr uint8_t kDark = 40, kBright = 200;
    struct Case {
        const char* what;
        // The hole is this column in all five rows. Columns 11 and 12 lie at the near surface's
        // right edge, with nothing nearer beyond them. Column 5 has the near surface directly on
        // its right, which may hide it, so there the matching colour does not bring it nearer.
        int column;        // the hole's
        uint8_t luma;      // its colour
        // The second and the last case differ in this alone: the same dark hole at column 12 takes
        // the near 640 with a limit of 120 and stays at the far 160 with a limit of 1.
        int maxDistance;
        uint16_t expected;
    } cases[] = {
        {"a plain part of the near surface at its right edge", 11, kDark, 120, kNear},
        {"one of its colour just right of it, no nearer surface beyond", 12, kDark, 120, kNear},
        {"background beside it", 12, kBright, 120, kFar},
        {"hidden by the near surface on its right, though of its colour", 5, kDark, 120, kFar},
        {"the near surface farther along its path than allowed", 12, kDark, 1, kFar},
    };
    for (const Case& c : cases) {
        std::vector<uint16_t> disparity(kWidth * kHeight);
        std::vector<uint8_t> valid(disparity.size(), 1), luma(disparity.size());
        // Flat chroma leaves luma as the one difference. There is a pair for each pixel, so a
        // chroma row has 2 * kWidth bytes and there are as many rows as in luma.
        const std::vector<uint8_t> uv(disparity.size() * 2, 128);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const size_t i = static_cast<size_t>(y) * kWidth + x;
                const bool nearer = x >= 6 && x <= 11;
                disparity[i] = nearer ? kNear : kFar;
                luma[i] = nearer ? kDark : kBright;
                if (x == c.column) {
                    // The hole starts at the farther value, so kFar as the expected result means
                    // that its depth stayed, and kNear that the kernel moved it.
                    disparity[i] = kFar;
                    valid[i] = 0;
                    luma[i] = c.luma;
                }
            }
        }
        Kyv_pathFillParams_t params;
        params.maxDistance = c.maxDistance;
        std::vector<uint16_t> ref(disparity.size()), fast = disparity;
        fillAlongPictureRef(disparity.data(), valid.data(), luma.data(), kWidth, uv.data(), 2 * kWidth, kWidth,
                            kHeight, params, ref.data());
        fillAlongPicture(fast.data(), valid.data(), luma.data(), kWidth, uv.data(), 2 * kWidth, kWidth, kHeight,
                         params, fast.data());  // in place
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const size_t i = static_cast<size_t>(y) * kWidth + x;
                // Kept pixels may not change, whatever their colour; the hole's column alone can
                // differ from the input.
                EXPECT_EQ(x == c.column ? c.expected : disparity[i], ref[i]) << c.what << " at " << x << "," << y;
            }
        }
        EXPECT_EQ(ref, fast) << c.what;
    }
}

TEST(KyvStereoKernelsTest, FillAlongPicture_WhenOddSizesAtPageEnd_MatchesReference) {
    // Each size with and without chroma, with a limit that paths often
    // reach and one they seldom do.
    for (const Size& s : kSizes) {
        for (int variant = 0; variant < 4; ++variant) {
            // Variants 0 to 3 stand for chroma with limit 400, luma alone with 400, chroma with 12
            // and luma alone with 12.
            const bool chroma = variant % 2 == 0;
            const size_t n = static_cast<size_t>(s.width) * s.height;
            GuardedBuffer disparityBytes(n * sizeof(uint16_t)), valid(n);
            GuardedBuffer guideY(planeSpan(s.stride, s.width, s.height));
            GuardedBuffer guideUV(planeSpan(2 * s.stride, 2 * s.width, s.height));
            GuardedBuffer refBytes(n * sizeof(uint16_t)), fastBytes(n * sizeof(uint16_t));
            fillRandom(disparityBytes.data(), disparityBytes.size(), static_cast<uint32_t>(s.width));
            fillRandom(valid.data(), n, static_cast<uint32_t>(s.height + 7));
            fillRandom(guideY.data(), guideY.size(), 3u);
            fillRandom(guideUV.data(), guideUV.size(), 5u);
            auto* disparity = reinterpret_cast<uint16_t*>(disparityBytes.data());
            for (size_t i = 0; i < n; ++i) {
                disparity[i] &= 0x3FF;
                valid.data()[i] = valid.data()[i] % 3 == 0 ? 1 : 0;
            }
            Kyv_pathFillParams_t params;
            params.maxDistance = variant < 2 ? 400 : 12;
            // Null chroma asks for luma alone; both kernels have to accept it although a chroma
            // stride is still passed.
            const uint8_t* uv = chroma ? guideUV.data() : nullptr;
            fillAlongPictureRef(disparity, valid.data(), guideY.data(), s.stride, uv, 2 * s.stride, s.width,
                                s.height, params, reinterpret_cast<uint16_t*>(refBytes.data()));
            fillAlongPicture(disparity, valid.data(), guideY.data(), s.stride, uv, 2 * s.stride, s.width, s.height,
                             params, reinterpret_cast<uint16_t*>(fastBytes.data()));
            ASSERT_EQ(0, std::memcmp(refBytes.data(), fastBytes.data(), n * sizeof(uint16_t)))
                << s.width << "x" << s.height << " up to " << params.maxDistance << (chroma ? " with chroma" : "");
        }
    }
}

// Colour weights that halve every 8 levels of difference, as the matcher's.
const uint16_t* halvingWeights() {
    // Built on the first call and kept until the program ends, so the pointer put into the
    // parameters stays valid for all the cases that share it.
    static std::vector<uint16_t> table = [] {
        std::vector<uint16_t> t(kRefineWeights);
        // Adding 0.5 before the cast rounds to the nearest: a difference of 0 gives 256, 4 gives
        // 181, 8 gives 128 and 16 gives 64. At 72 the value is 0.5 and still rounds to 1; larger
        // differences give 0.
        for (size_t g = 0; g < t.size(); ++g) t[g] = static_cast<uint16_t>(256.0 * std::exp2(-static_cast<double>(g) / 8.0) + 0.5);
        return t;
    }();
    return table.data();
}

TEST(KyvStereoKernelsTest, RefineDisparity_WhenOddSizesAtPageEnd_MatchesReference) {
    // The square's reach and the row's and column's reaches.
    const int reaches[][3] = {{1, 0, 0}, {5, 0, 0}, {1, 3, 2}};
    for (bool chroma : {false, true}) {
        for (const auto& r : reaches) {
            const int reach = r[0];
            for (const Size& s : kSizes) {
                const size_t n = static_cast<size_t>(s.width) * s.height;
                // Blocks of disparity with steps between them, some checks failed.
                GuardedBuffer disparityBytes(n * sizeof(uint16_t));
                GuardedBuffer valid(n);
                std::vector<uint8_t> noise(n);
                fillRandom(noise.data(), n, static_cast<uint32_t>(s.width + reach + r[1]));
                auto* disparity = reinterpret_cast<uint16_t*>(disparityBytes.data());
                for (int y = 0; y < s.height; ++y) {
                    for (int x = 0; x < s.width; ++x) {
                        const size_t i = static_cast<size_t>(y) * s.width + x;
                        // Blocks of 5 columns by 3 rows in steps of 160 (10 pixels), with up to 23
                        // sixteenths of noise: x = 12, y = 4 gives (2 + 1) % 4 = 3, so 480 plus
                        // noise. The steps stand well clear of the noise.
                        disparity[i] = static_cast<uint16_t>(((x / 5 + y / 3) % 4) * 160 + noise[i] % 24);
                        // Noise divisible by 5 makes the pixel a hole, about one in five.
                        valid.data()[i] = noise[i] % 5 != 0 ? 1 : 0;
                    }
                }
                GuardedBuffer guideY(planeSpan(s.stride, s.width, s.height));
                GuardedBuffer guideUV(planeSpan(2 * s.stride, 2 * s.width, s.height));
                fillRandom(guideY.data(), guideY.size(), 3);
                fillRandom(guideUV.data(), guideUV.size(), 4);
                Kyv_refineParams_t params;
                params.reach = reach;
                params.rowReach = r[1];
                params.columnReach = r[2];
                params.radius = 4;
                params.weights = halvingWeights();
                const uint8_t* uv = chroma ? guideUV.data() : nullptr;
                GuardedBuffer refBytes(n * sizeof(uint16_t)), fastBytes(n * sizeof(uint16_t));
                auto* ref = reinterpret_cast<uint16_t*>(refBytes.data());
                auto* fast = reinterpret_cast<uint16_t*>(fastBytes.data());
                refineDisparityRef(disparity, valid.data(), guideY.data(), s.stride, uv, 2 * s.stride, s.width,
                                   s.height, params, ref);
                refineDisparity(disparity, valid.data(), guideY.data(), s.stride, uv, 2 * s.stride, s.width,
                                s.height, params, fast);
                ASSERT_EQ(0, std::memcmp(ref, fast, n * sizeof(uint16_t)))
                    << s.width << "x" << s.height << " reach " << reach << "/" << r[1] << "/" << r[2] << " chroma "
                    << chroma;
            }
        }
    }
}

TEST(KyvStereoKernelsTest, RefineDisparity_WhenMapCrossesThePictureEdge_FollowsThePicture) {
    // A near subject (picture 200, disparity 30) left of x = 20 and a far
    // background (picture 60, disparity 10) right of it, 48 x 24.
    constexpr int kW = 48, kH = 24, kEdge = 20;
    constexpr uint16_t kNear = 30 * 16, kFar = 10 * 16;
    struct Case {
        const char* what;
        // With 24, columns 20 to 23 are near in the map but show the background, and they have to
        // go back to 10 pixels. With 17, columns 17 to 19 show the subject but are far in the map,
        // and they stay far.
        int nearUntil;     // the map's subject reaches up to this column
        // Equal limits, as in the first two cases, give no holes.
        int holesFrom;     // check-failed columns [holesFrom, holesUntil)
        int holesUntil;
        uint16_t holeValue;
        int nearAfter;     // columns left of this are near after the refinement
    } cases[] = {
        {"the subject spread 4 px over the background", kEdge + 4, 0, 0, 0, kEdge},
        {"the subject cut 3 px short stays so (nothing moves nearer)", kEdge - 3, 0, 0, 0, kEdge - 3},
        {"an occlusion beside the subject keeps its fill", kEdge, kEdge, kEdge + 4, kFar, kEdge},
    };
    std::vector<uint8_t> guide(static_cast<size_t>(kW) * kH);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) guide[static_cast<size_t>(y) * kW + x] = x < kEdge ? 200 : 60;
    }
    Kyv_refineParams_t params;
    // Reach 5 covers the 4 columns of spread: seen from column 20, the first far match in the map
    // is at column 24.
    params.reach = 5;
    params.radius = 10;
    params.weights = halvingWeights();
    for (const Case& c : cases) {
        std::vector<uint16_t> disparity(guide.size()), out(guide.size());
        std::vector<uint8_t> valid(guide.size(), 1);
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                const size_t i = static_cast<size_t>(y) * kW + x;
                disparity[i] = x < c.nearUntil ? kNear : kFar;
                if (x >= c.holesFrom && x < c.holesUntil) {
                    disparity[i] = c.holeValue;
                    valid[i] = 0;
                }
            }
        }
        // With null chroma the luma decides alone. The fast kernel is enough here, as it is
        // compared with the reference on random planes above.
        refineDisparity(disparity.data(), valid.data(), guide.data(), kW, nullptr, 0, kW, kH, params, out.data());
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                // A result has to be exactly one surface's disparity or the other's; a mean of the
                // two at the edge would fail.
                ASSERT_EQ(x < c.nearAfter ? kNear : kFar, out[static_cast<size_t>(y) * kW + x])
                    << c.what << " at " << x << "," << y;
            }
        }
    }
}

TEST(KyvStereoKernelsTest, MarkUncertainAndRecede_WhenOddSizesAtPageEnd_MatchReference) {
    // Reach 0 shrinks the square to the pixel itself, so marks can then come from the row and the
    // column alone.
    for (int reach : {0, 1, 4}) {
        for (const Size& s : kSizes) {
            const size_t n = static_cast<size_t>(s.width) * s.height;
            // Blocks of disparity with steps between them, some checks failed,
            // some matches in doubt.
            GuardedBuffer disparityBytes(n * sizeof(uint16_t)), valid(n), uncertain(n);
            std::vector<uint8_t> noise(n);
            fillRandom(noise.data(), n, static_cast<uint32_t>(s.width + 3 * reach));
            auto* disparity = reinterpret_cast<uint16_t*>(disparityBytes.data());
            for (int y = 0; y < s.height; ++y) {
                for (int x = 0; x < s.width; ++x) {
                    const size_t i = static_cast<size_t>(y) * s.width + x;
                    // Blocks of 4 by 3 in steps of 150, with noise up to 39. As the noise can
                    // differ by more than the mark step of 32, marks can occur inside blocks as
                    // well as along their edges.
                    disparity[i] = static_cast<uint16_t>(((x / 4 + y / 3) % 4) * 150 + noise[i] % 40);
                    valid.data()[i] = noise[i] % 5 != 0 ? 1 : 0;
                    // Taken from the same noise as the holes, so the two overlap: a multiple of 15
                    // is both a hole and in doubt.
                    uncertain.data()[i] = noise[i] % 3 == 0 ? 1 : 0;
                }
            }
            GuardedBuffer refMarks(n), fastMarks(n);
            // The square alone, and with a row and a column reaching beyond it.
            for (int lines : {0, 1}) {
                const int rowReach = lines * (reach + 2), columnReach = lines * (reach + 1);
                markUncertainRef(disparity, valid.data(), s.width, s.height, reach, rowReach, columnReach, 32,
                                 refMarks.data());
                markUncertain(disparity, valid.data(), s.width, s.height, reach, rowReach, columnReach, 32,
                              fastMarks.data());
                ASSERT_EQ(0, std::memcmp(refMarks.data(), fastMarks.data(), n))
                    << s.width << "x" << s.height << " reach " << reach << "/" << rowReach << "/" << columnReach;
            }

            Kyv_recedeParams_t params;
            params.holeReach = reach;
            // Rounds down: reaches 0, 1 and 4 give 0, 0 and 2, so a hole's reach and a kept
            // match's reach differ wherever reach is not 0.
            params.keptReach = reach / 2;
            // Disparities here run from 0 to at most 3 * 150 + 39 = 489, so a focus at 300 lies
            // among them, with matches on both sides.
            params.focusQ4 = 300;
            params.nearFocus = 200;
            // Null stands for no plane of doubts. The casts are needed because the entries of the
            // braced list must have one type for the loop to deduce it.
            for (const uint8_t* doubt : {static_cast<const uint8_t*>(nullptr), static_cast<const uint8_t*>(uncertain.data())}) {
                GuardedBuffer refBytes(n * sizeof(uint16_t)), fastBytes(n * sizeof(uint16_t));
                auto* ref = reinterpret_cast<uint16_t*>(refBytes.data());
                auto* fast = reinterpret_cast<uint16_t*>(fastBytes.data());
                recedeStepEdgesRef(disparity, valid.data(), doubt, s.width, s.height, params, ref);
                recedeStepEdges(disparity, valid.data(), doubt, s.width, s.height, params, fast);
                ASSERT_EQ(0, std::memcmp(ref, fast, n * sizeof(uint16_t)))
                    << s.width << "x" << s.height << " reach " << reach << " uncertain " << (doubt != nullptr);
            }
        }
    }
}

TEST(KyvStereoKernelsTest, MarkUncertain_WhenFartherPixelAround_MarksByItsPlace) {
    // A near surface (disparity 40) 9x9, one farther pixel (10) placed
    // around the centre; the square's reach 1, the row's 3, the column's 2.
    constexpr int kSide = 9, kCentre = 4;
    constexpr uint16_t kNear = 40 * 16, kFar = 10 * 16;
    struct Case {
        const char* what;
        // Offsets from the centre at column 4, row 4. (2, 2) and (2, 1) are within the row's 3 and
        // the column's 2 taken singly, yet they lie outside the square and off the centre's own
        // row and column, so they leave no mark.
        int dx;
        int dy;
        // A lower disparity is farther. 640 - 32 is lower by exactly the step and leaves no mark,
        // so the difference has to exceed the step.
        uint16_t farValue;
        // Zero makes the centre itself a hole, which is not marked even with the far pixel right
        // beside it.
        uint8_t valid;     // of the centre
        uint8_t expected;  // mark of the centre
    } cases[] = {
        {"beside it", 1, 0, kFar, 1, 1},
        {"at a corner of the square", -1, 1, kFar, 1, 1},
        {"three along its row", -3, 0, kFar, 1, 1},
        {"two along its column", 0, 2, kFar, 1, 1},
        {"four along its row", 4, 0, kFar, 1, 0},
        {"three along its column", 0, -3, kFar, 1, 0},
        {"two across the corner", 2, 2, kFar, 1, 0},
        {"a knight's move", 2, 1, kFar, 1, 0},
        {"a step no larger than step", 1, 0, kNear - 32, 1, 0},
        {"a hole beside it", 1, 0, kFar, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint16_t> disparity(kSide * kSide, kNear);
        disparity[static_cast<size_t>(kCentre + c.dy) * kSide + kCentre + c.dx] = c.farValue;
        std::vector<uint8_t> valid(kSide * kSide, 1), ref(kSide * kSide), fast(kSide * kSide);
        valid[kCentre * kSide + kCentre] = c.valid;
        markUncertainRef(disparity.data(), valid.data(), kSide, kSide, 1, 3, 2, 32, ref.data());
        markUncertain(disparity.data(), valid.data(), kSide, kSide, 1, 3, 2, 32, fast.data());
        // The table speaks for the centre alone; the marks of the other pixels, those at the
        // plane's edges included, are checked by comparing the two versions.
        EXPECT_EQ(c.expected, ref[kCentre * kSide + kCentre]) << c.what;
        EXPECT_EQ(ref, fast) << c.what;
    }
}

TEST(KyvStereoKernelsTest, RecedeStepEdges_WhenNearerSideInDoubt_TakesTheFartherDisparity) {
    // A row of 9: a near surface (disparity 40) with a farther one (10)
    // from column 6 on; the pixel looked at is column 4, two from the step.
    constexpr uint16_t kNear = 40 * 16, kFar = 10 * 16;
    struct Case {
        const char* what;
        uint8_t valid;       // of column 4
        uint8_t uncertain;   // of column 4
        // At 640 - 112 the step is 7 pixels, too small to act on, so even a hole keeps its value.
        uint16_t farSide;    // disparity of columns 6 ..
        // In sixteenths, like the disparities. Adding 17 * 16 puts the focus 17 pixels from the
        // near surface, and a doubtful match there stays as it is.
        int focusQ4;
        uint16_t expected;   // column 4 after
    } cases[] = {
        {"a filled hole beside the step", 0, 0, kFar, kNear, kFar},
        {"a kept match in doubt at the focus", 1, 1, kFar, kNear, kFar},
        {"a kept match not in doubt", 1, 0, kFar, kNear, kNear},
        {"a match in doubt far from the focus", 1, 1, kFar, kNear + 17 * 16, kNear},
        {"a step under 8 px", 0, 0, kNear - 7 * 16, kNear, kNear},
    };
    for (const Case& c : cases) {
        // A single row of nine, so the kernels have nothing above or below to look at and the step
        // can be found along the row alone.
        std::vector<uint16_t> disparity(9, kNear), ref(9), fast(9);
        for (int x = 6; x < 9; ++x) disparity[static_cast<size_t>(x)] = c.farSide;
        std::vector<uint8_t> valid(9, 1), uncertain(9, 0);
        valid[4] = c.valid;
        uncertain[4] = c.uncertain;
        // The reaches keep their defaults, which have to cover at least two columns for holes and
        // for doubtful matches alike, or column 4 would not find column 6.
        Kyv_recedeParams_t params;
        params.focusQ4 = c.focusQ4;
        recedeStepEdgesRef(disparity.data(), valid.data(), uncertain.data(), 9, 1, params, ref.data());
        recedeStepEdges(disparity.data(), valid.data(), uncertain.data(), 9, 1, params, fast.data());
        EXPECT_EQ(c.expected, ref[4]) << c.what;
        EXPECT_EQ(ref, fast) << c.what;
        // Nothing but column 4 moves: the rest are kept and not in doubt.
        for (int x = 0; x < 9; ++x) {
            if (x != 4) {
                EXPECT_EQ(disparity[static_cast<size_t>(x)], ref[static_cast<size_t>(x)]) << c.what << " " << x;
            }
        }
    }
}

TEST(KyvStereoKernelsTest, SettleStepDoubts_WhenNearerSideInDoubt_DecidesByColour) {
    // Rows of 12: a near surface (disparity 40, dark) with a farther one
    // (10, bright) from column 6 on; the pixel looked at is column 5, beside
    // the step, with its own colour and confidence.
    constexpr int kWidth = 12, kHeight = 6;
    constexpr uint16_t kNear = 40 * 16, kFar = 10 * 16;
    constexpr uint8_t kDark = 40, kBright = 200;
    struct Case {
        const char* what;
        // A hole and a match in doubt are open to change; a sure match is not, even when it looks
        // like the background. A hole of the subject's colour stays near here, whereas
        // recedeStepEdges is given no picture and moves a hole beside such a step back.
        uint8_t confidence;  // of column 5
        uint8_t luma;        // of column 5
        int focusQ4;
        uint16_t expected;   // column 5 after
    } cases[] = {
        {"a match in doubt that looks like the subject", KYV_CONFIDENCE_DOUBT, kDark, kNear, kNear},
        {"a match in doubt that looks like the background", KYV_CONFIDENCE_DOUBT, kBright, kNear, kFar},
        {"a hole that looks like the background", KYV_CONFIDENCE_HOLE, kBright, kNear, kFar},
        {"a hole that looks like the subject", KYV_CONFIDENCE_HOLE, kDark, kNear, kNear},
        {"a sure match", KYV_CONFIDENCE_SURE, kBright, kNear, kNear},
        {"a match in doubt far from the focus", KYV_CONFIDENCE_DOUBT, kBright, kNear + 17 * 16, kNear},
    };
    std::vector<uint16_t> weights(kRefineWeights);
    for (size_t g = 0; g < weights.size(); ++g) {
        // Rounded to the nearest: 256 at no difference, 128 at 6 and 64 at 12, a steeper fall than
        // that of halvingWeights.
        weights[g] = static_cast<uint16_t>(std::lround(256.0 * std::exp2(-static_cast<double>(g) / 6.0)));
    }
    for (const Case& c : cases) {
        std::vector<uint16_t> disparity(kWidth * kHeight), out(disparity.size());
        std::vector<uint8_t> confidence(disparity.size(), KYV_CONFIDENCE_SURE), luma(disparity.size());
        // This chroma has half the rows of the luma: 3 rows of 12 bytes, one pair for two by two
        // pixels, unlike the pair per pixel that refineDisparity reads.
        const std::vector<uint8_t> chroma(kWidth * kHeight / 2, 128);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const size_t i = static_cast<size_t>(y) * kWidth + x;
                disparity[i] = x < 6 ? kNear : kFar;
                luma[i] = x < 6 ? kDark : kBright;
                if (x == 5) {
                    // Set in all six rows, so the pixels above and below the one looked at are
                    // just as doubtful and have the same colour.
                    confidence[i] = c.confidence;
                    luma[i] = c.luma;
                }
            }
        }
        Kyv_settleParams_t params;
        params.focusQ4 = c.focusQ4;
        // The parameters hold a pointer, so weights is declared outside the loop and outlives the
        // calls that read it.
        params.colourWeights = weights.data();
        settleStepDoubts(disparity.data(), confidence.data(), luma.data(), kWidth, chroma.data(), kWidth, kWidth,
                         kHeight, params, out.data());
        // In place alike: every vote reads the values before.
        std::vector<uint16_t> inPlace = disparity;
        settleStepDoubts(inPlace.data(), confidence.data(), luma.data(), kWidth, chroma.data(), kWidth, kWidth,
                         kHeight, params, inPlace.data());
        EXPECT_EQ(out, inPlace) << c.what;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const size_t i = static_cast<size_t>(y) * kWidth + x;
                // All rows have to give the same answer, the first and last included, and the
                // surfaces on both sides of column 5 stay as they were.
                EXPECT_EQ(x == 5 ? c.expected : disparity[i], out[i]) << c.what << " at " << x << "," << y;
            }
        }
    }
}

TEST(KyvStereoKernelsTest, MaskedBlur_WhenEveryApertureAndOddSizes_MatchesReference) {
    for (Kyv_stereoAperture_e a : {KYV_STEREO_APERTURE_CIRCLE, KYV_STEREO_APERTURE_STAR}) {
        for (int radius : {1, 4}) {
            const Kyv_apertureMask_t mask = apertureMask(a, radius);
            for (int channels : {1, 2}) {
                for (const Size& s : kSizes) {
                    // Counted in bytes, so two channels double it; the layer keeps one byte per
                    // pixel for either channel count.
                    const int stride = s.stride * channels;
                    GuardedBuffer src(planeSpan(stride, s.width * channels, s.height));
                    GuardedBuffer layer(planeSpan(s.stride, s.width, s.height));
                    GuardedBuffer ref(planeSpan(stride, s.width * channels, s.height));
                    GuardedBuffer fast(planeSpan(stride, s.width * channels, s.height));
                    fillRandom(src.data(), src.size(), static_cast<uint32_t>(radius + s.width));
                    fillRandom(layer.data(), layer.size(), static_cast<uint32_t>(radius * 3 + s.height));
                    // About two pixels in five become 0, outside the layer; the others keep
                    // assorted nonzero values from 100 to 255.
                    for (size_t i = 0; i < layer.size(); ++i) layer.data()[i] = layer.data()[i] < 100 ? 0 : layer.data()[i];
                    // Both outputs start at zero because the comparison covers the whole buffer,
                    // padding included: a kernel that wrote other bytes past a row's width than
                    // the reference would be noticed.
                    std::memset(ref.data(), 0, ref.size());
                    std::memset(fast.data(), 0, fast.size());
                    maskedBlurRef(src.data(), stride, layer.data(), s.stride, ref.data(), stride, s.width, s.height,
                                  channels, mask);
                    // A new scratch for each call, so nothing left over from an earlier size can
                    // affect the result.
                    Kyv_blurScratch_t scratch;
                    maskedBlur(src.data(), stride, layer.data(), s.stride, fast.data(), stride, s.width, s.height,
                               channels, mask, scratch);
                    ASSERT_EQ(0, std::memcmp(ref.data(), fast.data(), ref.size()))
                        << "aperture " << a << " radius " << radius << " channels " << channels << " " << s.width
                        << "x" << s.height;
                }
            }
        }
    }
}

TEST(KyvStereoKernelsTest, MaskedBlur_WhenLayerLeavesSubjectOut_TakesNoneOfItsColour) {
    // A bright subject square on a dark textured background; the layer is the
    // background. Beside the subject the blur stays as dark as the
    // background; inside it, far from any background, the pixel keeps itself.
    constexpr int kW = 40, kH = 40;
    std::vector<uint8_t> src(static_cast<size_t>(kW) * kH), layer(src.size()), dst(src.size());
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const size_t i = static_cast<size_t>(y) * kW + x;
            const bool subject = x >= 10 && x < 30 && y >= 10 && y < 30;
            // The background alternates between 20 and 30 like a chequerboard, which sets the
            // limits checked below; a blur of background alone cannot leave them.
            src[i] = subject ? 250 : static_cast<uint8_t>(20 + (x + y) % 2 * 10);
            layer[i] = subject ? 0 : 1;
        }
    }
    Kyv_blurScratch_t scratch;
    maskedBlur(src.data(), kW, layer.data(), kW, dst.data(), kW, kW, kH, 1, apertureMask(KYV_STEREO_APERTURE_CIRCLE, 6), scratch);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const size_t i = static_cast<size_t>(y) * kW + x;
            if (layer[i] != 0) {
                // At column 9, row 20, nearly half the disc lies on the subject; if its 250 were
                // counted, the mean would go far beyond 30.
                ASSERT_GE(dst[i], 20) << x << "," << y;
                ASSERT_LE(dst[i], 30) << x << "," << y;
            }
        }
    }
    // The nearest background, at column 30 or row 30, is 10 pixels away and the radius is 6, so
    // there is no layer pixel to average and the source value stays.
    EXPECT_EQ(250, dst[static_cast<size_t>(20) * kW + 20]);
}

TEST(KyvStereoKernelsTest, EaseBlurSeams_WhenOddSizesAtPageEndAndInPlace_MatchesReference) {
    for (const Size& s : kSizes) {
        // Radii below this are left alone: 0 excludes none, 16 very few, and 300 about 7% of the
        // radii drawn from 0 to 4096.
        for (int least : {0, 16, 300}) {
            const size_t n = static_cast<size_t>(s.width) * s.height;
            GuardedBuffer radiusBytes(n * sizeof(uint16_t)), layer(n);
            GuardedBuffer refBytes(n * sizeof(uint16_t)), fastBytes(n * sizeof(uint16_t));
            fillRandom(radiusBytes.data(), radiusBytes.size(), static_cast<uint32_t>(s.width * 7 + least));
            fillRandom(layer.data(), n, static_cast<uint32_t>(s.height + least));
            auto* radius = reinterpret_cast<uint16_t*>(radiusBytes.data());
            for (size_t i = 0; i < n; ++i) {
                // Limits the radii to 0 through 4096; the next line puts about a third of the
                // pixels outside the layer.
                radius[i] = static_cast<uint16_t>(radius[i] % 4097);
                layer.data()[i] = layer.data()[i] % 3 == 0 ? 0 : 1;
            }
            easeBlurSeamsRef(radius, layer.data(), s.width, s.height, least,
                             reinterpret_cast<uint16_t*>(refBytes.data()));
            easeBlurSeams(radius, layer.data(), s.width, s.height, least,
                          reinterpret_cast<uint16_t*>(fastBytes.data()));
            ASSERT_EQ(0, std::memcmp(refBytes.data(), fastBytes.data(), n * sizeof(uint16_t)))
                << s.width << "x" << s.height << " least " << least;
            // In place, as the render calls it.
            easeBlurSeams(radius, layer.data(), s.width, s.height, least, radius);
            ASSERT_EQ(0, std::memcmp(refBytes.data(), radiusBytes.data(), n * sizeof(uint16_t)))
                << s.width << "x" << s.height << " least " << least << " in place";
        }
    }
}

TEST(KyvStereoKernelsTest, EaseBlurSeams_WhenNearerPartMeetsFartherOne_GrowsItsBlurAcrossTheSeam) {
    // Rows of the layer: a nearer part (radius 16 to 40) against a farther
    // one (radius 130), the focus's soft edge (radius 10, below least) on the
    // left and a pixel outside the layer on the right.
    constexpr int kW = 8, kH = 3;
    // The mean is taken over the 3x3 square without pixels below least or outside the layer.
    // Column 1: (16 + 40) / 2 = 28. Column 2: (16 + 40 + 40) / 3 = 32, below its own 40. Column 3:
    // (40 + 40 + 130) / 3 = 70. Column 4: (40 + 130 + 130) / 3 = 100, below its own 130.
    const uint16_t row[kW] = {10, 16, 40, 40, 130, 130, 130, 130};
    const uint8_t layerRow[kW] = {1, 1, 1, 1, 1, 1, 1, 0};
    std::vector<uint16_t> radius, dst(static_cast<size_t>(kW) * kH);
    std::vector<uint8_t> layer;
    // With equal rows the mean of the square is the mean of its columns, so the top and bottom
    // rows, where part of the square lies outside, have the same expected values as the middle
    // one.
    for (int y = 0; y < kH; ++y) {
        radius.insert(radius.end(), row, row + kW);
        layer.insert(layer.end(), layerRow, layerRow + kW);
    }
    // With least 16, the radius 16 at column 1 still counts; the 10 at column 0 is neither changed
    // nor averaged.
    easeBlurSeams(radius.data(), layer.data(), kW, kH, 16, dst.data());
    struct Case {
        int x;
        // Inside the layer and from least on, this is the larger of the pixel's own radius and the
        // mean around it, so a blur can grow but not shrink.
        uint16_t radius;
        const char* what;
    };
    const Case cases[] = {
        {0, 10, "below least: the focus's edge stays as it is"},
        {1, 28, "the mean of the nearer part beside it (the focus's edge does not count)"},
        {2, 40, "a mean below its own radius leaves it"},
        {3, 70, "beside the farther part: the mean of the square"},
        {4, 130, "the farther part never shrinks"},
        {7, 130, "outside the layer: unchanged"},
    };
    for (const Case& c : cases) {
        for (int y = 0; y < kH; ++y) {
            EXPECT_EQ(c.radius, dst[static_cast<size_t>(y) * kW + c.x]) << c.what << " at " << c.x << "," << y;
        }
    }
}

TEST(KyvStereoKernelsTest, ShapedBlur_WhenEveryApertureAndOddSizes_MatchesReference) {
    const Kyv_stereoAperture_e apertures[] = {KYV_STEREO_APERTURE_CIRCLE, KYV_STEREO_APERTURE_HEXAGON,
                                              KYV_STEREO_APERTURE_STAR};
    for (Kyv_stereoAperture_e a : apertures) {
        // Radius 6 reaches past the 1x1 and 3x2 planes on all sides, so each pixel's shape there
        // lies partly outside the picture; radius 1 leaves an inner area in the larger ones.
        for (int radius : {1, 3, 6}) {
            const Kyv_apertureMask_t mask = apertureMask(a, radius);
            for (int channels : {1, 2}) {
                for (const Size& s : kSizes) {
                    const int stride = s.stride * channels;
                    GuardedBuffer src(planeSpan(stride, s.width * channels, s.height));
                    GuardedBuffer ref(planeSpan(stride, s.width * channels, s.height));
                    GuardedBuffer fast(planeSpan(stride, s.width * channels, s.height));
                    fillRandom(src.data(), src.size(), static_cast<uint32_t>(radius + s.width));
                    // The comparison takes in the padding between rows, so both outputs need the
                    // same known start.
                    std::memset(ref.data(), 0, ref.size());
                    std::memset(fast.data(), 0, fast.size());
                    shapedBlurRef(src.data(), stride, ref.data(), stride, s.width, s.height, channels, mask);
                    shapedBlur(src.data(), stride, fast.data(), stride, s.width, s.height, channels, mask);
                    ASSERT_EQ(0, std::memcmp(ref.data(), fast.data(), ref.size()))
                        << "aperture " << a << " radius " << radius << " channels " << channels << " "
                        << s.width << "x" << s.height;
                }
            }
        }
    }
}

TEST(KyvStereoKernelsTest, ApertureMask_WhenShapesCompared_AreasOrderedAndSymmetric) {
    for (int radius : {2, 5, 9}) {
        const Kyv_apertureMask_t circle = apertureMask(KYV_STEREO_APERTURE_CIRCLE, radius);
        const Kyv_apertureMask_t hexagon = apertureMask(KYV_STEREO_APERTURE_HEXAGON, radius);
        const Kyv_apertureMask_t star = apertureMask(KYV_STEREO_APERTURE_STAR, radius);
        // The comparisons are strict, so even at radius 2, where few pixels tell the shapes apart,
        // the three masks must differ in area.
        EXPECT_GT(circle.area, hexagon.area) << radius;
        EXPECT_GT(hexagon.area, star.area) << radius;
        // A circle is symmetric top to bottom; a five-pointed star with a point
        // up is not.
        auto rowWidth = [](const Kyv_apertureMask_t& m, int dy) {
            int n = 0;
            // A row can hold more than one run, as between two points of a star, so the widths are
            // added up. Both end columns belong to a run, hence the + 1: from -2 to 2 is 5 pixels.
            for (const Kyv_run_t& r : m.runs) n += r.dy == dy ? r.x1 - r.x0 + 1 : 0;
            return n;
        };
        // These are the rows one in from the radius at the top and the bottom: -4 and 4 at radius
        // 5.
        EXPECT_EQ(rowWidth(circle, -radius + 1), rowWidth(circle, radius - 1));
        EXPECT_NE(rowWidth(star, -radius + 1), rowWidth(star, radius - 1));
    }
}

}  // namespace
}  // namespace kyv::stereo_kernels
