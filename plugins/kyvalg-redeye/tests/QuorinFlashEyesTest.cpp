// Tests of the flash-eye engine's steps: its region, square sides, thresholds, blob choices and the red and white replacements.
#include "QuorinFlashEyes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KyvFlashEyesTestSupport.h"

namespace kyv {
namespace {

using Roi = QuorinFlashEyes::roiData_t;

// side x side planes of one eye square, filled with value.
struct Square {
    // The parameter side shadows the member of the same name, so the plane sizes come from the
    // argument. Luma takes the given value, Cr and Cb start at the neutral 128, and the
    // thresholded plane and both masks start at 0, so a test paints just the pixels it is about.
    explicit Square(int32_t side, uint8_t luma = 60)
        : side(side), y(side * side, luma), thr(side * side, 0), cr(side * side, 128), cb(side * side, 128),
          white(side * side, 0), red(side * side, 0) {}
    // The view holds raw pointers into this Square's vectors. What the engine writes through it
    // lands in y, cr, cb, white or red, where the tests read it back. It must not outlive the
    // Square, and a resize of a vector would leave it dangling.
    QuorinFlashEyes::EyeSquare_t view() {
        QuorinFlashEyes::EyeSquare_t s;
        s.side = side;
        s.luma = y.data();
        s.thresholded = thr.data();
        s.cr = cr.data();
        s.cb = cb.data();
        s.white = white.data();
        s.red = red.data();
        return s;
    }
    int32_t side;
    std::vector<uint8_t> y, thr, cr, cb, white, red;
};

// Builds a blob box whose max edges are inclusive: 16 to 24 is 9 pixels wide. The centre is the
// middle rounded up, so 16 to 24 gives (16 + 24 + 1) / 2 = 20 and 13 to 16 gives 15. Size and
// label are not set here; a test that needs them sets them on the result.
Roi box(int32_t minX, int32_t minY, int32_t maxX, int32_t maxY) {
    Roi r;
    r.minX = minX;
    r.minY = minY;
    r.maxX = maxX;
    r.maxY = maxY;
    r.centerX = (minX + maxX + 1) / 2;
    r.centerY = (minY + maxY + 1) / 2;
    r.index = 0;
    return r;
}

// The engine over frame with the eye records of faces (all processed).
struct Engine {
    // Sets up what the engine works on before making it: the frame is mapped first, then its size
    // and plane pointers go into buffers and the faces into records. The engine is given the
    // addresses of these two members, so an Engine has to stay where it was built.
    Engine(const sp<KyvPixelFrameData>& frame, const std::vector<flash_test::FaceSpec>& faces,
           std::shared_ptr<const Kyv_FlashEyeCorrection_Config_t> config = flash_test::productSettings()) {
        frame->checkAndMapBuffers();
        buffers.width = frame->getWidth();
        buffers.height = frame->getHeight();
        buffers.stride = frame->getStride();
        buffers.luma = frame->getLumaBuffer()->getData();
        buffers.chroma = frame->getChromaBuffer()->getData();
        for (const flash_test::FaceSpec& f : faces) {
            Kyv_faceEyes_t e;
            e.top = f.top;
            e.left = f.left;
            // Width and height are plain differences, so right and bottom count as exclusive here,
            // unlike the inclusive edges of box().
            e.width = f.right - f.left;
            e.height = f.bottom - f.top;
            e.leftEyeX = f.leftEye.x;
            e.leftEyeY = f.leftEye.y;
            e.rightEyeX = f.rightEye.x;
            e.rightEyeY = f.rightEye.y;
            records.eyes.push_back(e);
        }
        // The count is kept apart from the vector and has to match the records pushed above.
        records.faceCount = static_cast<int32_t>(faces.size());
        engine = std::make_unique<QuorinFlashEyes>(std::move(config), &records, &buffers);
    }
    Kyv_frameFaces_t records;
    QuorinFlashEyes::ZSLBuffers_t buffers;
    // Declared last so that it is destroyed first, while the records and buffers it was given
    // still exist.
    std::unique_ptr<QuorinFlashEyes> engine;
};

// Each case compares the chosen region with fixed numbers on a 640 x 480 frame. At the far corner
// a side of 320 must start at 640 - 320 = 320 and 480 - 320 = 160; with the side held to 200 a
// face reported off the frame gives 440 and 280.
TEST(QuorinFlashEyesTest, RoiSelect_KeepsTheRegionInsideTheFrame) {
    struct Case {
        const char* name;
        std::vector<flash_test::FaceSpec> faces;
        int32_t maxSide;
        int32_t left, top, width, height;
    };
    const Case cases[] = {
            {"two faces 10 pixels apart at the left edge",
             {flash_test::faceAt(20, 200), flash_test::faceAt(30, 200)}, 320, 0, 96, 320, 320},
            // Raised to the largest side near the right and bottom edges: moved back inside.
            {"corner", {flash_test::faceAt(560, 420)}, 320, 320, 160, 320, 320},
            {"reported off the frame", {flash_test::faceAt(900, 700)}, 200, 440, 280, 200, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The settings are fetched anew for each case, because the next line changes them.
        auto settings = flash_test::productSettings();
        settings->maxROISide = c.maxSide;
        Engine e(flash_test::makePortrait({}), c.faces, settings);
        // Fatal on failure, since the getters below report the region that this step leaves in the
        // engine.
        ASSERT_EQ(e.engine->roiSelectAndConvertTo444(), 0);
        EXPECT_EQ(e.engine->getRegionLeft(), c.left);
        EXPECT_EQ(e.engine->getRegionTop(), c.top);
        EXPECT_EQ(e.engine->getRegionWidth(), c.width);
        EXPECT_EQ(e.engine->getRegionHeight(), c.height);
        // These two lines test the table's own numbers. Together with the equalities above they
        // show that the engine's region ends inside the frame.
        EXPECT_LE(c.left + c.width, 640);
        EXPECT_LE(c.top + c.height, 480);
        // Squares near the region's edges stay inside it too (ASan checks the copies).
        EXPECT_NE(e.engine->process(), QuorinFlashEyes::kNotAllocated);
    }
}

// The side is ratio times eye distance, then bounded. 0.5 x 300 = 150 is cut to the maximum 120.
// 0.5 x 50 = 25 is raised to the minimum 40 for a face 120 wide, but stays 25 for a face 90 wide,
// so the lower bound depends on the face width while the upper one also holds for the narrow face
// in the last case.
TEST(QuorinFlashEyesTest, EyeSquareSide_FollowsRatioAndBounds) {
    struct Case {
        float ratio;
        int32_t minSide, maxSide, eyeDistance, faceWidth, side;
    };
    // The last three ratios have products that no int32 can hold: 2147483648 x 2 is twice the
    // limit plus two, and 3.4e38 x 46341 is even beyond the largest float. Converting such a value
    // to int32 without a check is undefined behaviour in C++, so the engine has to hold it first.
    const Case cases[] = {{0.5f, 8, 120, 300, 300, 120}, {0.5f, 40, 320, 50, 120, 40}, {0.5f, 40, 320, 50, 90, 25},
                          // "roi-ratio" is any float of the document: a side
                          // beyond int32 is held there, then bounded.
                          {1e18f, 8, 120, 300, 300, 120}, {2147483648.0f, 8, 120, 2, 300, 120},
                          {3.4e38f, 40, 320, 46341, 90, 320}};
    for (const Case& c : cases) {
        auto settings = flash_test::productSettings();
        settings->roiRatio = c.ratio;
        settings->minROISide = c.minSide;
        settings->maxROISide = c.maxSide;
        // No faces and no buffers are needed: the side follows from the settings and the two
        // arguments.
        const QuorinFlashEyes engine(settings, nullptr, nullptr);
        EXPECT_EQ(engine.eyeSquareSide(c.eyeDistance, c.faceWidth), c.side) << c.eyeDistance << " " << c.faceWidth;
    }
}

// The square has 1600 pixels in 64 bins of 4 luma steps. The 150 pixels at 240 fall in bin 60 and
// are 9.375 %, just over the nine percent sought; the 50 at 10 fall in bin 2 and are 3.125 %, just
// over three percent. Small changes to these counts would move the expected limits.
TEST(QuorinFlashEyesTest, CalculateLumaThreshold_TakesTheBrightestNinePercent) {
    auto settings = flash_test::productSettings();
    // Set below the raw threshold of 236, so that the expected 200 shows the cap at work while
    // rawHigh still reports the value before it.
    settings->maxDetectThreshold = 200;
    const QuorinFlashEyes engine(settings, nullptr, nullptr);
    std::vector<uint8_t> luma(40 * 40, 100);
    std::fill(luma.begin(), luma.begin() + 150, 240);  // 9.4 % in bin 60
    std::fill(luma.begin() + 150, luma.begin() + 200, 10);
    // Left unset on purpose of the call: the expected values hold only if the engine clears the
    // bins before it counts.
    int32_t histogram[64];
    const QuorinFlashEyes::Thresholds_t t = engine.calculateLumaThreshold(luma.data(), 40, histogram);
    // 236 is 59 x 4, the lower edge of the bin just below the bright pixels' bin 60.
    EXPECT_EQ(t.rawHigh, 236);
    EXPECT_EQ(t.threshold, 200);
    EXPECT_EQ(t.cut, 212);
    EXPECT_EQ(t.lowLimit, 12);  // the darkest 3 % reached in bin 2
    // Without a histogram to fill, the call must not write through the null pointer and returns
    // the fixed limits 20 and 70, whatever the luma holds.
    const QuorinFlashEyes::Thresholds_t none = engine.calculateLumaThreshold(luma.data(), 40, nullptr);
    EXPECT_EQ(none.threshold, 20);
    EXPECT_EQ(none.lowLimit, 70);
}

// The limits come from a static function of the eye distance alone, so no engine is made. The
// expected largest sizes fit the squared distance over 80: 200 gives 40000 / 80 = 500, 600 gives
// 4500, and 150 gives 281.25, cut to 281.
TEST(QuorinFlashEyesTest, BlobLimits_FollowTheEyeDistance) {
    struct Case {
        int32_t eyeDistance, q, minSize, maxSize;
    };
    for (const Case& c : {Case{200, 3, 4, 500}, Case{600, 10, 40, 4500}, Case{150, 2, 2, 281}}) {
        const QuorinFlashEyes::BlobLimits_t limits = QuorinFlashEyes::blobLimits(c.eyeDistance);
        EXPECT_EQ(limits.q, c.q) << c.eyeDistance;
        EXPECT_EQ(limits.minSize, c.minSize) << c.eyeDistance;
        EXPECT_EQ(limits.maxSize, c.maxSize) << c.eyeDistance;
    }
}

// Two filled discs differ by one step of radius. Radius 7 spans 15 pixels and passes the limit of
// 16; radius 8 spans 17 and is refused. Their areas, 149 and 197 pixels, both lie well within the
// size limits 1 to 1000 passed below, so the width is what decides.
TEST(QuorinFlashEyesTest, SelectBlobCandidates_RefusesABlobWiderThanAPupilEvenWhenRound) {
    struct Case {
        int32_t radius;
        size_t candidates;
    };
    // Eye distance 100: at most 16 pixels across.
    for (const Case& c : {Case{7, 1}, Case{8, 0}}) {
        const int32_t side = 40;
        std::vector<uint8_t> mask(side * side, 0);
        std::vector<uint8_t> labels(side * side, 0);
        std::vector<uint8_t> thr(side * side, 0);
        std::vector<uint8_t> cr(side * side, 128);
        for (int32_t y = 0; y < side; ++y) {
            for (int32_t x = 0; x < side; ++x) {
                if ((x - 20) * (x - 20) + (y - 20) * (y - 20) <= c.radius * c.radius) mask[y * side + x] = 1;
            }
        }
        QuorinFlashEyes engine(flash_test::productSettings(), nullptr, nullptr);
        // Must come before the selection, because the width limit is taken from this distance.
        engine.setEyeDistance(100);
        QuorinFlashEyes::BlobList blobs;
        // Fills blobs, which the selection below takes as its input. Fatal on failure: with any
        // other count the number of candidates would say nothing about the width rule.
        ASSERT_EQ(QuorinFlashEyes::FindBlobs(mask.data(), labels.data(), side, side, blobs, 5), 1);
        std::vector<Roi> candidates;
        engine.SelectBlobCandidates(blobs, candidates, thr.data(), mask.data(), side, side, 1, 1000, cr.data());
        EXPECT_EQ(candidates.size(), c.candidates) << c.radius;
    }
}

// Size and roundness are equal in the first four candidates, so the costs come from the mean luma
// alone: |200 - 202| = 2 and |210 - 212| = 2 tie. The pair with the lower left index, (0, 1), is
// met first and has to win, which keeps the choice repeatable.
TEST(QuorinFlashEyesTest, SelectBlobPair_OnEqualCostsTakesThePairMetFirst) {
    auto candidate = [](int32_t label, int32_t size, float mean) {
        Roi r;
        r.label = label;
        r.size = size;
        r.meanLuma = mean;
        r.roundness = 1.0f;
        return r;
    };
    QuorinFlashEyes engine(flash_test::productSettings(), nullptr, nullptr);
    // (0, 1) and (1, 0) cost 2, (1, 1) 8, (0, 0) 12.
    engine.SelectBlobPair({candidate(2, 20, 200), candidate(3, 20, 210)},
                          {candidate(4, 20, 212), candidate(5, 20, 202)});
    EXPECT_EQ(engine.getSelectedLeft().index, 0);
    EXPECT_EQ(engine.getSelectedRight().index, 1);
    // Too different in every way: no pair.
    engine.SelectBlobPair({candidate(2, 20, 100)}, {candidate(3, 80, 200)});
    // The same engine chose a pair just before, so -1 on both sides also shows that a failed
    // search clears the earlier choice.
    EXPECT_EQ(engine.getSelectedLeft().index, -1);
    EXPECT_EQ(engine.getSelectedRight().index, -1);
}

// The replacement paints a dark pupil of luma 24 about a centre and leaves the iris alone further
// out. In the first two cases the red and white boxes share the centre (20, 20); in the third the
// white box's centre (28, 26) must be used, not the red one's (20, 20).
TEST(QuorinFlashEyesTest, ProcessForReplacementRed_DarkensThePupilWithinTheRadius) {
    struct Case {
        const char* name;
        Roi red;
        Roi white;
        int32_t orientation;
        int32_t centreX, centreY;  // of the replacement
        int32_t pupilCb;
        int32_t darkRadius;        // pixels closer than this are the pupil
    };
    // The dark radius is half the replacement radius: 2 for 4, 5 for 10. Turning the face by 90
    // changes the expected pupil Cb from 132 to 131.
    const Case cases[] = {
            {"9 x 9: radius 4", box(16, 16, 24, 24), box(19, 19, 21, 21), 0, 20, 20, 132, 2},
            {"9 x 9 turned by 90", box(16, 16, 24, 24), box(19, 19, 21, 21), 90, 20, 20, 131, 2},
            {"41 x 41: radius 10 about the white blob", box(0, 0, 40, 40), box(27, 25, 29, 27), 0, 28, 26, 132, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Square sq(41, 60);
        QuorinFlashEyes engine(flash_test::productSettings(), nullptr, nullptr);
        // The eye distance and the orientation are engine state that the replacement reads, so
        // both are set before the call.
        engine.setEyeDistance(150);
        engine.setFaceOrientation(c.orientation);
        QuorinFlashEyes::EyeSquare_t view = sq.view();
        engine.ProcessForReplacementRed(view, c.red, c.white);
        int32_t pupils = 0;
        for (int32_t y = 0; y < 41; ++y) {
            for (int32_t x = 0; x < 41; ++x) {
                const int32_t dx = x - c.centreX;
                const int32_t dy = y - c.centreY;
                // At orientation 0 the distance has 1 added under the root, so the centre pixel is
                // at 1 rather than 0; at 90 it is the plain distance. For a dark radius of 2 both
                // forms take in the same 3 x 3 pixels, as 1 + 1 + 1 = 3 is below 4.
                const double d = std::sqrt(dx * dx + dy * dy + (c.orientation == 90 ? 0 : 1));
                const size_t at = static_cast<size_t>(y * 41 + x);
                // Pixels near the centre with another luma are passed over, not failed; the count
                // of pupils after the loops keeps this from hiding a replacement that painted
                // nothing.
                if (d < c.darkRadius && sq.y[at] == 24) {
                    ++pupils;
                    EXPECT_EQ(sq.cb[at], c.pupilCb);
                    EXPECT_EQ(sq.cr[at], 128);
                }
                // Twice the dark radius is the full radius. Two more pixels are left as a margin,
                // so with radius 4 luma must be untouched beyond distance 6; the band between is
                // not checked.
                if (d > c.darkRadius * 2 + 2) { EXPECT_EQ(sq.y[at], 60) << x << "," << y; }
            }
        }
        EXPECT_GT(pupils, 0);
    }
}

// The square's own luma is 200, so a sample taken from it would lift the result above 120. With
// every pixel on the white mask both samples fall back to 120.
TEST(QuorinFlashEyesTest, ProcessForReplacementRed_WhenBothSamplesLieOnTheWhiteMask_Takes120) {
    Square sq(41, 200);
    std::fill(sq.white.begin(), sq.white.end(), 2);  // the whole square is a white blob
    QuorinFlashEyes engine(flash_test::productSettings(), nullptr, nullptr);
    engine.setEyeDistance(150);
    QuorinFlashEyes::EyeSquare_t view = sq.view();
    engine.ProcessForReplacementRed(view, box(16, 16, 24, 24), box(19, 19, 21, 21));
    // At the rim (d = r) of the centre row: k = 0.5, luma = 0.5 x (120 + 120).
    EXPECT_EQ(sq.y[20 * 41 + 16], 120);
}

// Both cases bring the 250 pixels down to 200; the result tells whether enough of the blob was
// changed. 25 of 30 pixels give 1 and 19 of 30 give 0, though the 19 are still altered.
TEST(QuorinFlashEyesTest, ProcessForReplacementWhite_OnACatchLight_CountsThePixelsBroughtDown) {
    struct Case {
        int32_t bright;
        int32_t result;
    };
    for (const Case& c : {Case{25, 1}, Case{19, 0}}) {
        Square sq(30, 60);
        Roi white = box(10, 10, 15, 14);  // 6 x 5 = 30 pixels
        white.size = 30;
        int32_t painted = 0;
        for (int32_t y = 10; y <= 14; ++y) {
            for (int32_t x = 10; x <= 15; ++x) {
                const size_t at = static_cast<size_t>(y * 30 + x);
                // The bright pixels come first in row order. The thresholded plane gets the same
                // value as the luma, so the two planes agree on the blob.
                sq.thr[at] = sq.y[at] = painted++ < c.bright ? 250 : 190;
            }
        }
        QuorinFlashEyes engine(flash_test::productSettings(), nullptr, nullptr);
        QuorinFlashEyes::EyeSquare_t view = sq.view();
        EXPECT_EQ(engine.ProcessForReplacementWhite(view, white, 30, false, 2, 0, 5, 10), c.result) << c.bright;
        // Equality with the bright count also shows that the pixels at 190, already below 200, are
        // not raised to it.
        EXPECT_EQ(std::count(sq.y.begin(), sq.y.end(), 200), c.bright);
        EXPECT_EQ(std::count(sq.y.begin(), sq.y.end(), 250), 0);
    }
}


constexpr int32_t kIntMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kIntMin = std::numeric_limits<int32_t>::min();

// A "flash-eye" threshold at an int limit, and the number within the pixels'
// range that must give the same picture: Cr and luma lie in [0, 255] and the
// offset in [0, 6], so a Cr threshold of 255 or above finds no red and one of
// -7 or below finds every pixel red on its Cr test.
struct LimitCase {
    const char* name;
    // A pointer to member, so that one table can drive tests of different settings.
    int32_t Kyv_FlashEyeCorrection_Config_t::*key;
    // The bright-eye mode to run in; the cases for minCRDetectionRED2 set it and those for
    // minCRDetectionRED do not.
    bool bright;
    int32_t limit;
    int32_t equivalent;
};
// At INT32_MAX an offset of 6 added in 32 bits would overflow. The low equivalent is -7 because
// even with the largest offset -7 + 6 = -1 stays below every pixel value.
const LimitCase kLimitCases[] = {
        {"min-red-det-cr at INT32_MAX", &Kyv_FlashEyeCorrection_Config_t::minCRDetectionRED, false, kIntMax, 255},
        {"min-red-det-cr at INT32_MIN", &Kyv_FlashEyeCorrection_Config_t::minCRDetectionRED, false, kIntMin, -7},
        {"min-red2-det-cr at INT32_MAX", &Kyv_FlashEyeCorrection_Config_t::minCRDetectionRED2, true, kIntMax, 255},
        {"min-red2-det-cr at INT32_MIN", &Kyv_FlashEyeCorrection_Config_t::minCRDetectionRED2, true, kIntMin, -7},
};

std::shared_ptr<Kyv_FlashEyeCorrection_Config_t> settingsWith(int32_t Kyv_FlashEyeCorrection_Config_t::*key,
                                                              int32_t value) {
    auto settings = flash_test::productSettings();
    (*settings).*key = value;
    return settings;
}

// Runs two engines that differ in one threshold over the same square and compares count and mask.
// The square is built once for all cases, so the test relies on detectRed leaving the luma and
// chroma planes as they are.
TEST(QuorinFlashEyesTest, DetectRed_WhenTheCrThresholdLiesAtAnIntLimit_FindsWhatTheNearestUsableThresholdFinds) {
    // Rows 0-4 a red pupil, rows 5-9 a pink iris that passes every test but
    // the Cr threshold (Cr 140 of 150 + offset, 140 + offset).
    Square sq(10, 80);
    for (size_t i = 0; i < sq.cr.size(); ++i) {
        const bool red = i < 50;
        sq.y[i] = red ? 80 : 60;
        sq.cr[i] = red ? 200 : 140;
        sq.cb[i] = red ? 110 : 100;
    }
    for (const LimitCase& c : kLimitCases) {
        // The two ends of the offset's range: 0 leaves the threshold as set, 6 is the largest step
        // past it.
        for (int32_t offset : {0, 6}) {
            SCOPED_TRACE(std::string(c.name) + " offset " + std::to_string(offset));
            QuorinFlashEyes atLimit(settingsWith(c.key, c.limit), nullptr, nullptr);
            QuorinFlashEyes within(settingsWith(c.key, c.equivalent), nullptr, nullptr);
            atLimit.setBrightEyeMode(c.bright);
            within.setBrightEyeMode(c.bright);
            // Both masks start at 9 rather than 0, so a pixel that one engine writes and the other
            // leaves shows up in the comparison.
            std::vector<uint8_t> maskAtLimit(100, 9);
            std::vector<uint8_t> maskWithin(100, 9);
            const int32_t red = atLimit.detectRed(sq.view(), offset, maskAtLimit.data());
            // A high limit rejects all 100 pixels. A low one accepts them all, the pink half
            // included, since that half fails on the Cr threshold alone.
            EXPECT_EQ(red, c.limit > 0 ? 0 : 100);
            EXPECT_EQ(within.detectRed(sq.view(), offset, maskWithin.data()), red);
            EXPECT_EQ(maskAtLimit, maskWithin);
        }
    }
}

// Fills the same white pupil with two engines, one at the int limit and one at its in-range
// equivalent, and compares all three planes. The Cr cases are shared with the detection test and
// two for the luma cap are added.
TEST(QuorinFlashEyesTest, ProcessForReplacementWhite_WhenAThresholdLiesAtAnIntLimit_FillsAsTheNearestUsableOne) {
    std::vector<LimitCase> cases(std::begin(kLimitCases), std::end(kLimitCases));
    // "max-luma-int" caps the filled luma: from 1000 up the core is above 255
    // wherever it counts (q = 2), from -1000 down every filled pixel is 0.
    cases.push_back({"max-luma-int at INT32_MAX", &Kyv_FlashEyeCorrection_Config_t::maxLumaIntensity, false, kIntMax,
                     1000});
    cases.push_back({"max-luma-int at INT32_MIN", &Kyv_FlashEyeCorrection_Config_t::maxLumaIntensity, false, kIntMin,
                     -1000});
    // A white pupil (rows and columns 13-16) in a ring of red on its left
    // half and grey iris on its right half.
    auto makeSquare = [] {
        Square sq(30, 60);
        for (int32_t y = 0; y < 30; ++y) {
            for (int32_t x = 0; x < 30; ++x) {
                const size_t at = static_cast<size_t>(y * 30 + x);
                if (x >= 13 && x <= 16 && y >= 13 && y <= 16) {
                    sq.y[at] = sq.thr[at] = 240;
                } else if (x < 15) {
                    sq.y[at] = 80;
                    sq.cr[at] = 200;
                    sq.cb[at] = 110;
                }
            }
        }
        return sq;
    };
    Roi white = box(13, 13, 16, 16);
    // box() leaves the size unset; 16 is the 4 x 4 pupil.
    white.size = 16;
    white.meanCr = 140.0f;  // offset 6
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each engine gets a square of its own, because the replacement writes into the planes and
        // a second run over the same one would start from changed pixels.
        Square atLimit = makeSquare();
        Square within = makeSquare();
        QuorinFlashEyes engineAtLimit(settingsWith(c.key, c.limit), nullptr, nullptr);
        QuorinFlashEyes engineWithin(settingsWith(c.key, c.equivalent), nullptr, nullptr);
        engineAtLimit.setBrightEyeMode(c.bright);
        engineWithin.setBrightEyeMode(c.bright);
        // Taken from the finished local squares, so the pointers refer to the very vectors
        // compared below.
        QuorinFlashEyes::EyeSquare_t viewAtLimit = atLimit.view();
        QuorinFlashEyes::EyeSquare_t viewWithin = within.view();
        const int32_t result = engineAtLimit.ProcessForReplacementWhite(viewAtLimit, white, 120, true, 2, 0, 8, 12);
        EXPECT_EQ(result, 1);
        EXPECT_EQ(engineWithin.ProcessForReplacementWhite(viewWithin, white, 120, true, 2, 0, 8, 12), result);
        EXPECT_EQ(atLimit.y, within.y);
        EXPECT_EQ(atLimit.cr, within.cr);
        EXPECT_EQ(atLimit.cb, within.cb);
        // Guards the equalities above: two engines that both changed nothing would pass them too.
        EXPECT_NE(atLimit.y, makeSquare().y);
    }
}

}  // namespace
}  // namespace kyv
