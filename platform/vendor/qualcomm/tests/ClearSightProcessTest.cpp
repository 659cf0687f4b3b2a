// ClearSightProcessTest: the fusion library's registration refusals and shifts, and the engine's refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ClearSightProcess.h"

namespace {

// A textured luma of width x height whose content at (x, y) is the scene at
// (x + dx, y + dy), and a chroma plane of the same stride.
struct Image {
    // Both planes are tightly packed, so the width doubles as the stride: 640x480 holds 307200
    // luma bytes and 153600 chroma bytes.
    int width, height;
    std::vector<uint8_t> luma, chroma;
    Image(int w, int h, int dx = 0, int dy = 0) : width(w), height(h), luma(static_cast<size_t>(w) * h),
                                                   chroma(static_cast<size_t>(w) * (h / 2)) {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // The 64 is added before the cast so that negative offsets stay positive. At x = 0
                // with dx = -6 the sum is 58; an unsigned wrap would break the pattern at the
                // division by 3.
                const uint32_t sx = static_cast<uint32_t>(x + dx + 64), sy = static_cast<uint32_t>(y + dy + 64);
                // Each 3x3 block of scene pixels shares one value, and the unsigned products wrap
                // by definition. The remainder lies in 0..139, so luma runs from 60 to 199 and
                // fits a byte.
                const uint32_t hsh = (sx / 3 * 2654435761u) ^ (sy / 3 * 40503u);
                luma[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(60 + (hsh >> 7) % 140);
            }
        }
        for (int y = 0; y < h / 2; ++y) {
            // Chroma ignores dx and dy: only the luma carries the shift. Values stay in 100..149.
            for (int x = 0; x < w; ++x) chroma[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(100 + (x + 2 * y) % 50);
        }
    }
};

TEST(ClearSightProcessTest, Register_WhenSourceShifted_FindsTheShiftAndLinesItUp) {
    const struct {
        int dx, dy;
    } cases[] = {{0, 0}, {3, -2}, {-6, 5}, {17, -11}};
    const Image ref(640, 480);
    for (const auto& k : cases) {
        const Image src(640, 480, k.dx, k.dy);
        std::vector<uint8_t> luma(src.luma.size()), chroma(src.chroma.size());
        // The 9s are a marker: a 1 or a shift read back later must have been written by the call.
        float record[6] = {9, 9, 9, 9, 9, 9};
        ASSERT_TRUE(clearsight_Uj9y4IUePe(ref.luma.data(), src.luma.data(), src.chroma.data(), 640, 480, 640, 640,
                                          640, luma.data(), chroma.data(), 640, 640, record));
        EXPECT_EQ(1.0f, record[0]);
        // The record holds the opposite sign of the offset. With dx = 3, reference pixel 10 and
        // source pixel 7 show the same scene point, so -3 is expected here.
        EXPECT_NEAR(-k.dx, record[1], 0.01) << k.dx;
        EXPECT_NEAR(-k.dy, record[2], 0.01) << k.dy;
        EXPECT_EQ(1.0f, record[5]);
        // Inside the overlap the registered luma is the reference's.
        EXPECT_EQ(ref.luma[240 * 640 + 320], luma[240 * 640 + 320]);
    }
}

TEST(ClearSightProcessTest, Register_WhenArgumentsBreakTheRules_RefusesAndMarksTheRecord) {
    // The two images have equal content in separate buffers, so a row that passes a twice tests
    // shared memory and not merely equal pixels.
    Image a(640, 480), b(640, 480);
    std::vector<uint8_t> dl(a.luma.size()), dc(a.chroma.size());
    struct Case {
        const char* what;
        const uint8_t* ref;
        const uint8_t* src;
        uint8_t* dst;
        // One stride serves all planes of a row. 480x640 needs as many bytes as 640x480, so the
        // same buffers fit both, and the size rows keep a stride that covers their width so that
        // only the size is at fault.
        int width, height, stride;
        bool registered;
    } cases[] = {
        {"regular", a.luma.data(), b.luma.data(), dl.data(), 640, 480, 640, true},
        {"480x640", a.luma.data(), b.luma.data(), dl.data(), 480, 640, 480, true},
        {"in place on itself", a.luma.data(), a.luma.data(), a.luma.data(), 640, 480, 640, true},
        {"itself into another frame", a.luma.data(), a.luma.data(), dl.data(), 640, 480, 640, false},
        {"no reference", nullptr, b.luma.data(), dl.data(), 640, 480, 640, false},
        {"no destination", a.luma.data(), b.luma.data(), nullptr, 640, 480, 640, false},
        {"600x480", a.luma.data(), b.luma.data(), dl.data(), 600, 480, 640, false},
        {"640x478", a.luma.data(), b.luma.data(), dl.data(), 640, 478, 640, false},
        {"odd width", a.luma.data(), b.luma.data(), dl.data(), 639, 480, 640, false},
        {"stride below width", a.luma.data(), b.luma.data(), dl.data(), 640, 480, 638, false},
    };
    for (const Case& k : cases) {
        float record[6] = {9, 9, 9, 9, 9, 9};
        // When the luma destination is a's own plane, the chroma goes to a as well. The source
        // chroma is b's in every row.
        uint8_t* dstChroma = k.dst == a.luma.data() ? a.chroma.data() : dc.data();
        EXPECT_EQ(k.registered, clearsight_Uj9y4IUePe(k.ref, k.src, b.chroma.data(), k.width, k.height, k.stride,
                                                      k.stride, k.stride, k.dst, dstChroma, k.stride, k.stride,
                                                      record))
            << k.what;
        // A refusal also has to write the record: element 0 turns from 9 to 0, while element 5
        // becomes 1 either way.
        EXPECT_EQ(k.registered ? 1.0f : 0.0f, record[0]) << k.what;
        EXPECT_EQ(1.0f, record[5]) << k.what;
    }
}

TEST(ClearSightProcessTest, Create_WhenArgumentsBreakTheRules_LeavesTheEngineNull) {
    Image c(640, 480), m(640, 480, 8, 0);
    // The engine takes arrays of plane pointers, one entry per pair, so a single pair needs arrays
    // of length 1.
    uint8_t* cl[1] = {c.luma.data()};
    uint8_t* cc[1] = {c.chroma.data()};
    uint8_t* ml[1] = {m.luma.data()};
    float cr[6] = {}, mr[6] = {};
    float* crs[1] = {cr};
    float* mrs[1] = {mr};
    // The text is 27 characters long without its terminator, which is the size the rows pass;
    // sizeof would give 28.
    const uint8_t calibration[] = "Relative position flag = 0\n";
    // Each refused row differs from the regular one in a single field, so a failure points at the
    // rule concerned.
    struct Case {
        const char* what;
        int pairs;
        float br, smooth, sharp;
        int monoWidth;
        const uint8_t* calibration;
        int calibrationSize;
        bool created;
    } cases[] = {
        {"regular", 1, 0.5f, 1.0f, 0.0f, 640, calibration, 27, true},
        {"brightness 1.5", 1, 1.5f, 1.0f, 0.0f, 640, calibration, 27, false},
        {"smoothing -0.1", 1, 0.5f, -0.1f, 0.0f, 640, calibration, 27, false},
        {"sharpness 2", 1, 0.5f, 1.0f, 2.0f, 640, calibration, 27, false},
        {"no pairs", 0, 0.5f, 1.0f, 0.0f, 640, calibration, 27, false},
        {"mono 600 wide", 1, 0.5f, 1.0f, 0.0f, 600, calibration, 27, false},
        {"no calibration", 1, 0.5f, 1.0f, 0.0f, 640, nullptr, 27, false},
        {"empty calibration", 1, 0.5f, 1.0f, 0.0f, 640, calibration, 0, false},
    };
    for (const Case& k : cases) {
        qrcp::ClearSightProcess engine(k.pairs, cl, cc, 640, 480, 640, 640, crs, ml, k.monoWidth, 480, 640, mrs,
                                       k.calibration, k.calibrationSize, 33, 800, k.br, k.smooth, true, k.sharp);
        // A constructor has no return value, so a null mEngine is how refused arguments show.
        EXPECT_EQ(k.created, engine.mEngine != nullptr) << k.what;
    }
    qrcp::ClearSightProcess engine(1, cl, cc, 640, 480, 640, 640, crs, ml, 640, 480, 640, mrs, calibration, 27, 33,
                                   800, 0.0f, 1.0f, true, 0.0f);
    std::vector<uint8_t> dl(c.luma.size()), dc(c.chroma.size());
    // The 7s reveal whether a refused call touched its output region; x is compared after the
    // three refusals.
    unsigned x = 7, y = 7, w = 7, h = 7;
    EXPECT_FALSE(qrcp::ClearSightProcess::_w992DfTESf(nullptr, dl.data(), dc.data(), 640, 480, 640, 640, x, y, w, h));
    EXPECT_FALSE(qrcp::ClearSightProcess::_w992DfTESf(engine.mEngine, dl.data(), nullptr, 640, 480, 640, 640, x, y, w, h));
    EXPECT_FALSE(qrcp::ClearSightProcess::_w992DfTESf(engine.mEngine, dl.data(), dc.data(), 640, 480, 600, 600, x, y, w, h));
    EXPECT_EQ(7u, x);
    // The same engine then succeeds with a stride of 640, which shows that the refusals above came
    // from their arguments and left it usable.
    EXPECT_TRUE(qrcp::ClearSightProcess::_w992DfTESf(engine.mEngine, dl.data(), dc.data(), 640, 480, 640, 640, x, y, w, h));
    EXPECT_FALSE(qrcp::ClearSightProcess::_cPEGM4QdbQ(nullptr));
    qrcp::ClearSightProcess::_n3CLqZqB74(engine.mEngine);
    // The release call must clear the member itself, because the engine object lives on until the
    // end of the test.
    EXPECT_EQ(nullptr, engine.mEngine);
    EXPECT_STRNE("", cpcommon_jtQq0GW21f());
}

}  // namespace
