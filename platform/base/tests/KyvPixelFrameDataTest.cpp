// Tests of KyvPixelFrameData: creation, copies, holder copies, live counts, chroma down-sampling, file cache.
#include "KyvPixelFrameData.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "KyvLogCollector.h"

namespace kyv {
namespace {

using Params = Kyv_buffer2DParams_t;

// The cast keeps the low eight bits, so values wrap: pattern(40, 3, 1) is 280 + 39 + 31 = 350,
// stored as 94. Since 7 is odd, 256 neighbouring x values all give different bytes, and a shifted
// copy shows up.
uint8_t pattern(int x, int y, int salt) { return static_cast<uint8_t>(x * 7 + y * 13 + salt * 31); }

// Chroma sample positions of a 4:2:0 frame.
int chromaWidth(const sp<KyvPixelFrameData>& f) { return (f->getWidth() + 1) / 2; }
// Rounds up, so an odd last luma row still has chroma: a height of 17 gives 9 rows.
int chromaHeight(const sp<KyvPixelFrameData>& f) { return (f->getHeight() + 1) / 2; }

// (U, V) at chroma position (x, y), whatever the layout.
std::pair<uint8_t*, uint8_t*> uvAt(const sp<KyvPixelFrameData>& f, int x, int y) {
    // The chroma buffer is used without a null check, so callers keep Y8 frames away from here.
    // The returned pointers lead into the frame's own memory, can be written through, and last no
    // longer than that buffer.
    uint8_t* c = f->getChromaBuffer()->getData();
    const int s = f->getStride();
    switch (f->getColorSpace()) {
        case KYV_COLOR_SPACE_NV12:
            // U comes first in each pair. At stride 48, position (2, 1) has U at 48 + 4 = 52 and V
            // at 53.
            return {c + y * s + 2 * x, c + y * s + 2 * x + 1};
        case KYV_COLOR_SPACE_NV21:
            // The same pair with V first, so the two offsets are swapped to keep the returned
            // order (U, V).
            return {c + y * s + 2 * x + 1, c + y * s + 2 * x};
        default: {
            // The planar layout has two planes of half the stride, V directly after U. For stride
            // 32 and height 16, each row takes 16 bytes and V starts at 16 * 8 = 128.
            const int ps = s / 2;
            return {c + y * ps + x, c + ps * chromaHeight(f) + y * ps + x};
        }
    }
}

// Fills every byte of both buffers (padding included) with a pattern.
void fillFrame(const sp<KyvPixelFrameData>& f, int salt) {
    sp<KyvAdvBuffer> luma = f->getLumaBuffer();
    // The byte index serves as x. Luma uses row 3 of the pattern and chroma row 5, so equal
    // indices in the two planes differ by 26 and mixed-up planes are noticed.
    for (size_t i = 0; i < luma->getSize(); ++i) luma->getData()[i] = pattern(int(i), 3, salt);
    sp<KyvAdvBuffer> chroma = f->getChromaBuffer();
    if (chroma == nullptr) return;
    for (size_t i = 0; i < chroma->getSize(); ++i) chroma->getData()[i] = pattern(int(i), 5, salt);
}

// Copies the whole buffer, padding included. A missing buffer gives an empty vector, so the absent
// chroma of a Y8 frame compares equal before and after.
std::vector<uint8_t> bytesOf(const sp<KyvAdvBuffer>& b) {
    if (b == nullptr) return {};
    return std::vector<uint8_t>(b->getData(), b->getData() + b->getSize());
}

std::string makeTempDir() {
    const char* base = std::getenv("KYV_TEST_TMPDIR");
    // The variable counts only when it holds an absolute path; unset or relative values fall back
    // to /tmp. The null test comes first, so base[0] is not read through a null pointer.
    std::string root = base != nullptr && base[0] == '/' ? base : "/tmp";
    ::mkdir(root.c_str(), 0700);
    std::string tmpl = root + "/frames-XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    // mkdtemp() replaces the X characters in place, so it needs a writable array that ends in a
    // null character.
    name.push_back('\0');
    char* made = ::mkdtemp(name.data());
    // An empty string reports failure; SetUp() asserts on it before a test can use the directory.
    return made != nullptr ? std::string(made) : std::string();
}

bool fileExists(const std::string& path) {
    // Works for directories as well, which TearDown() relies on. Any failure of stat() counts as
    // "not there".
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Gives each test a fresh directory and, after it, checks that the directory could be removed. A
// test must therefore delete the files it makes, or drop the frames that own them, before its body
// ends.
class KyvPixelFrameDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        mDir = makeTempDir();
        ASSERT_FALSE(mDir.empty());
    }
    void TearDown() override {
        // The limit is static state that outlives a test. Without this call the 1 MiB set by the
        // short-memory test would still hold in later tests, some of which need 18,000,000 bytes
        // for one frame.
        KyvAllocatorFactory::setMemoryLimitForTesting(0);
        ::rmdir(mDir.c_str());  // every test leaves its directory empty
        // rmdir() removes only an empty directory, so one that still exists means that a test left
        // something behind.
        EXPECT_FALSE(fileExists(mDir)) << "files left in " << mDir;
    }
    std::string mDir;
};

// ---- Creation -------------------------------------------------------------

TEST_F(KyvPixelFrameDataTest, CreateInternal_WhenGeometryGiven_SizesPlanesOrRefuses) {
    // The expected plane sizes are in bytes. A chroma of 0 means that there must be no chroma
    // buffer at all; for refused geometries neither size is read.
    struct Case {
        const char* what;
        Params params;
        bool made;
        size_t luma;
        size_t chroma;
    };
    // Luma takes stride * height, chroma stride * half the height rounded up: stride 48 and height
    // 17 give 816 and 48 * 9 = 432. Width 33 needs 17 chroma samples per row, so an interleaved
    // row takes 34 bytes and stride 33 is refused; for I420 half of 33 is 16, also one too few. Y8
    // has no such need, and 33 * 4 = 132 is accepted.
    const Case cases[] = {
            {"NV21", {5, KYV_COLOR_SPACE_NV21, 64, 48, 64}, true, 64 * 48, 64 * 24},
            {"NV12 odd size, padded stride", {2, KYV_COLOR_SPACE_NV12, 33, 17, 48}, true, 48 * 17,
             48 * 9},
            {"I420", {2, KYV_COLOR_SPACE_I420, 32, 16, 32}, true, 32 * 16, 32 * 8},
            {"Y8 has no chroma", {10, KYV_COLOR_SPACE_Y8, 20, 10, 20}, true, 200, 0},
            {"zero width", {0, KYV_COLOR_SPACE_NV12, 0, 10, 16}, false, 0, 0},
            {"negative height", {0, KYV_COLOR_SPACE_NV12, 16, -2, 16}, false, 0, 0},
            {"stride below width", {0, KYV_COLOR_SPACE_NV12, 16, 16, 15}, false, 0, 0},
            {"unknown colour space", {0, 9, 16, 16, 16}, false, 0, 0},
            {"I420 stride too small for the chroma", {0, KYV_COLOR_SPACE_I420, 33, 4, 33}, false,
             0, 0},
            {"odd NV21 width without room for its last chroma pair",
             {0, KYV_COLOR_SPACE_NV21, 33, 4, 33}, false, 0, 0},
            {"odd Y8 width at its own stride", {0, KYV_COLOR_SPACE_Y8, 33, 4, 33}, true, 132, 0},
            {"too large", {0, KYV_COLOR_SPACE_NV12, 0x10000, 0x10000, 0x10000}, false, 0, 0},
            {"NV12 width at the int32 limit", {0, KYV_COLOR_SPACE_NV12, INT32_MAX, 2, INT32_MAX}, false, 0, 0},
            {"I420 width at the int32 limit", {0, KYV_COLOR_SPACE_I420, INT32_MAX, 2, INT32_MAX}, false, 0, 0},
    };
    for (const Case& c : cases) {
        sp<KyvPixelFrameData> frame = KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, c.params);
        // Has to stop the test on a mismatch, since the lines after it dereference the frame.
        ASSERT_EQ(frame != nullptr, c.made) << c.what;
        if (!c.made) continue;
        EXPECT_EQ(frame->getLumaBuffer()->getSize(), c.luma) << c.what;
        EXPECT_EQ(frame->getChromaBuffer() == nullptr, c.chroma == 0) << c.what;
        if (c.chroma != 0) {
            EXPECT_EQ(frame->getChromaBuffer()->getSize(), c.chroma) << c.what;
        }
        // The total is the sum of both planes, padding included: 3072 + 1536 = 4608 for the first
        // case.
        EXPECT_EQ(frame->getBufferSize(), c.luma + c.chroma) << c.what;
        // Zero is the answer for a frame that holds its buffers; one still waiting for its file
        // gives -ENOENT, as the Y8 and file test shows.
        EXPECT_EQ(frame->checkAndMapBuffers(), 0);
        int32_t w = 0, h = 0, s = 0;
        // The three values are filled in through references, in the order width, height, stride.
        frame->getLumaBuffer()->get2DParams(w, h, s);
        EXPECT_EQ(w, c.params.width);
        EXPECT_EQ(h, c.params.height);
        EXPECT_EQ(s, c.params.stride);
        // A new frame has no output slot, marked by -1, and no part in caching yet.
        EXPECT_EQ(frame->getOutputSlot(), -1);
        EXPECT_EQ(frame->getCacheState(), KYV_CACHE_STATE_NONE);
    }
}

TEST_F(KyvPixelFrameDataTest, CreateInternal_WhenGivenSevenValues_KeepsGeometryAndFrameId) {
    // The values after the buffer type are frame type, colour space, frame number, width, height
    // and stride. Four of them are plain sizes or counts that the compiler would let a caller
    // swap, so each is read back by itself.
    sp<KyvPixelFrameData> frame = KyvPixelFrameData::createInternal(
            KYV_BUFFER_TYPE_HEAP, 10, KYV_COLOR_SPACE_NV21, 4711, 320, 240, 320);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->getFrameType(), 10);
    EXPECT_EQ(frame->getColorSpace(), KYV_COLOR_SPACE_NV21);
    EXPECT_EQ(frame->getFrameNumber(), 4711);
    EXPECT_EQ(frame->getWidth(), 320);
    EXPECT_EQ(frame->getHeight(), 240);
    EXPECT_EQ(frame->getStride(), 320);
    EXPECT_EQ(frame->getBufferType(), KYV_BUFFER_TYPE_HEAP);
}

TEST_F(KyvPixelFrameDataTest, CreateInternal_WhenMemoryShort_ReturnsNull) {
    // The limit is 1,048,576 bytes. Luma alone would use all of it and chroma needs another
    // 524,288, so the frame cannot be completed and creation must give null, not a frame with one
    // plane. TearDown() lifts the limit.
    KyvAllocatorFactory::setMemoryLimitForTesting(1u << 20);
    EXPECT_EQ(KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP,
                                                Params{0, KYV_COLOR_SPACE_NV12, 1024, 1024, 1024}),
              nullptr);
}

TEST_F(KyvPixelFrameDataTest, CreateInternal_WhenSameGeometryReleased_ReusesPooledPlanes) {
    const Params p{2, KYV_COLOR_SPACE_NV12, 4000, 3000, 4000};
    uint8_t* luma = nullptr;
    {
        sp<KyvPixelFrameData> first = KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, p);
        ASSERT_NE(first, nullptr);
        // Only the address is kept. The frame goes at the closing brace, so the pointer may be
        // compared later but must not be read through.
        luma = first->getLumaBuffer()->getData();
    }
    // Read after the first frame has gone and before the second is made, so that the difference
    // covers the second creation alone.
    const uint64_t system = KyvAllocatorFactory::getSystemAllocationCount();
    sp<KyvPixelFrameData> second = KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, p);
    ASSERT_NE(second, nullptr);
    // The same address shows that the released luma plane came back; the unchanged count below
    // extends this to chroma, as neither plane went to the system.
    EXPECT_EQ(second->getLumaBuffer()->getData(), luma);
    EXPECT_EQ(KyvAllocatorFactory::getSystemAllocationCount(), system);
}

TEST_F(KyvPixelFrameDataTest, CreateInternalFromExternal_WhenPlanesGiven_WrapsThemWithoutCopy) {
    // The vectors own the pixels and are declared before the frame, so they outlive it. Their
    // sizes follow the stride of 64, not the width of 60: 64 * 8 for luma and 64 * 4 for chroma.
    std::vector<uint8_t> luma(64 * 8, 1);
    std::vector<uint8_t> chroma(64 * 4, 2);
    sp<KyvPixelFrameData> frame = KyvPixelFrameData::createInternalFromExternal(
            KYV_BUFFER_TYPE_EXTERNAL, 7, KYV_COLOR_SPACE_NV12, 99, luma.data(), chroma.data(), 60,
            8, 64, 123456789);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->getLumaBuffer()->getData(), luma.data());
    EXPECT_EQ(frame->getChromaBuffer()->getData(), chroma.data());
    EXPECT_EQ(frame->getTimestamp(), 123456789);
    EXPECT_EQ(frame->getFrameNumber(), 99);
    // A write through the frame that appears in the vector proves that the memory is shared, not
    // just equal.
    frame->getChromaBuffer()->getData()[5] = 77;
    EXPECT_EQ(chroma[5], 77);

    // An NV12 frame without a chroma pointer is refused, while the Y8 call below accepts the same
    // null because that layout has no chroma.
    EXPECT_EQ(KyvPixelFrameData::createInternalFromExternal(KYV_BUFFER_TYPE_EXTERNAL, 7,
                                                            KYV_COLOR_SPACE_NV12, 0, luma.data(),
                                                            nullptr, 60, 8, 64, 0),
              nullptr);
    EXPECT_NE(KyvPixelFrameData::createInternalFromExternal(KYV_BUFFER_TYPE_EXTERNAL, 7,
                                                            KYV_COLOR_SPACE_Y8, 0, luma.data(),
                                                            nullptr, 60, 8, 64, 0),
              nullptr);
}

// ---- Copies -----------------------------------------------------------------

TEST_F(KyvPixelFrameDataTest, CopyBuffers_WhenStridesAndLayoutsDiffer_CopiesEveryPixel) {
    // Source and destination share width and height but have their own stride and colour space.
    struct Case {
        int32_t width, height;
        int32_t srcStride, srcSpace;
        int32_t dstStride, dstSpace;
    };
    // Width 33 at stride 34 is the tightest fit, with 17 pairs of two bytes. The mixed pairs force
    // the copy to swap U and V or to split and join planes, so copying whole rows of chroma would
    // not do.
    const Case cases[] = {
            {64, 32, 64, KYV_COLOR_SPACE_NV12, 64, KYV_COLOR_SPACE_NV12},
            {33, 17, 48, KYV_COLOR_SPACE_NV12, 40, KYV_COLOR_SPACE_NV12},
            {33, 17, 34, KYV_COLOR_SPACE_NV21, 64, KYV_COLOR_SPACE_NV12},
            {32, 18, 32, KYV_COLOR_SPACE_NV12, 48, KYV_COLOR_SPACE_I420},
            {31, 15, 64, KYV_COLOR_SPACE_I420, 32, KYV_COLOR_SPACE_NV21},
            {30, 10, 30, KYV_COLOR_SPACE_I420, 40, KYV_COLOR_SPACE_I420},
            {21, 9, 21, KYV_COLOR_SPACE_Y8, 24, KYV_COLOR_SPACE_Y8},
    };
    for (const Case& c : cases) {
        // Adds the size and the two colour spaces to any failure below, which would otherwise not
        // tell which case it came from.
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << c.srcSpace << "->"
                                        << c.dstSpace);
        sp<KyvPixelFrameData> src = KyvPixelFrameData::createInternal(
                KYV_BUFFER_TYPE_HEAP, Params{0, c.srcSpace, c.width, c.height, c.srcStride});
        sp<KyvPixelFrameData> dst = KyvPixelFrameData::createInternal(
                KYV_BUFFER_TYPE_OUTPUT, Params{0, c.dstSpace, c.width, c.height, c.dstStride});
        ASSERT_NE(src, nullptr);
        ASSERT_NE(dst, nullptr);
        // Salts 1 and 2 start the frames 31 apart at equal indices, so a copy that did nothing
        // would already fail at the first pixel.
        fillFrame(src, 1);
        fillFrame(dst, 2);
        ASSERT_EQ(dst->copyBuffers(src), 0);
        // Compares visible pixels only, each side at its own stride. What a copy does to the
        // padding is left open here.
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                ASSERT_EQ(dst->getLumaBuffer()->getData()[y * c.dstStride + x],
                          src->getLumaBuffer()->getData()[y * c.srcStride + x]);
            }
        }
        // Y8 frames have no chroma buffer, and uvAt() would dereference null.
        if (c.srcSpace == KYV_COLOR_SPACE_Y8) continue;
        for (int y = 0; y < chromaHeight(src); ++y) {
            for (int x = 0; x < chromaWidth(src); ++x) {
                // uvAt() resolves the layout on both sides, so U is compared with U even where it
                // lies at another offset.
                ASSERT_EQ(*uvAt(dst, x, y).first, *uvAt(src, x, y).first) << x << "," << y;
                ASSERT_EQ(*uvAt(dst, x, y).second, *uvAt(src, x, y).second) << x << "," << y;
            }
        }
    }
}

TEST_F(KyvPixelFrameDataTest, CopyBuffers_WhenFramesDoNotMatch_RefusesAndLeavesDestination) {
    sp<KyvPixelFrameData> dst = KyvPixelFrameData::createInternal(
            KYV_BUFFER_TYPE_HEAP, Params{0, KYV_COLOR_SPACE_NV12, 32, 16, 32});
    fillFrame(dst, 4);
    // The destination's luma as it was before; each refused copy is checked against it, so a copy
    // that fails halfway through the luma is noticed too.
    const std::vector<uint8_t> before = bytesOf(dst->getLumaBuffer());
    struct Case {
        const char* what;
        sp<KyvPixelFrameData> source;
        int status;
    };
    // All four report -EINVAL. The "luma only" source has matching geometry and stride, so the
    // missing chroma is the sole reason to refuse it.
    const Case cases[] = {
            {"missing source", nullptr, -EINVAL},
            {"other width", KyvPixelFrameData::createInternal(
                                    KYV_BUFFER_TYPE_HEAP, Params{0, KYV_COLOR_SPACE_NV12, 30, 16, 32}),
             -EINVAL},
            {"other height", KyvPixelFrameData::createInternal(
                                     KYV_BUFFER_TYPE_HEAP, Params{0, KYV_COLOR_SPACE_NV12, 32, 14, 32}),
             -EINVAL},
            {"luma only", KyvPixelFrameData::createInternal(
                                  KYV_BUFFER_TYPE_HEAP, Params{0, KYV_COLOR_SPACE_Y8, 32, 16, 32}),
             -EINVAL},
    };
    for (const Case& c : cases) {
        // Salt 9 against the destination's 4 makes equal indices differ by 155, so that bytes
        // copied by mistake show up. The missing source has nothing to fill.
        if (c.source != nullptr) fillFrame(c.source, 9);
        EXPECT_EQ(dst->copyBuffers(c.source), c.status) << c.what;
        EXPECT_EQ(bytesOf(dst->getLumaBuffer()), before) << c.what;
    }
    uint8_t plane[32 * 16] = {};
    EXPECT_EQ(dst->copyBuffers(plane, nullptr), -EINVAL);
    // Stride 31 is one below the width of 32. The call before it passes no stride and fails for
    // its null chroma, which an NV12 destination needs.
    EXPECT_EQ(dst->copyBuffers(plane, plane, 31), -EINVAL);
}

TEST_F(KyvPixelFrameDataTest, CopyBuffers_WhenRawPlanesGiven_CopiesAtTheirStride) {
    sp<KyvPixelFrameData> dst = KyvPixelFrameData::createInternal(
            KYV_BUFFER_TYPE_HEAP, Params{0, KYV_COLOR_SPACE_NV21, 10, 6, 16});
    // Both planes have rows of 12 bytes: 6 of luma and 3 of chroma. The destination's rows are 16
    // bytes, so a copy as one block would misplace all rows after the first.
    std::vector<uint8_t> luma(12 * 6), chroma(12 * 3);
    for (size_t i = 0; i < luma.size(); ++i) luma[i] = static_cast<uint8_t>(i);
    // Luma holds 0 to 71 and chroma 200 to 235, so nothing wraps and a byte taken from the wrong
    // plane cannot match.
    for (size_t i = 0; i < chroma.size(); ++i) chroma[i] = static_cast<uint8_t>(200 + i);
    ASSERT_EQ(dst->copyBuffers(luma.data(), chroma.data(), 12), 0);
    // The last visible luma byte, row 5 and column 9: index 69 in the source, 89 in the
    // destination.
    EXPECT_EQ(dst->getLumaBuffer()->getData()[16 * 5 + 9], luma[12 * 5 + 9]);
    // The last chroma byte, index 33 in the source and 41 in the destination. Raw planes are taken
    // to be in the destination's own layout, so bytes are compared without swapping U and V.
    EXPECT_EQ(dst->getChromaBuffer()->getData()[16 * 2 + 9], chroma[12 * 2 + 9]);
}

// ---- Holder copies, values, processed events --------------------------------

TEST_F(KyvPixelFrameDataTest, HolderCopy_WhenMade_SharesPixelsButKeepsOwnProcessedEvents) {
    sp<KyvPixelFrameData> render = KyvPixelFrameData::createInternal(
            KYV_BUFFER_TYPE_HEAP, Params{1, KYV_COLOR_SPACE_NV12, 16, 8, 16});
    render->setTimestamp(5000);
    render->setName("render");
    render->setProcessedEvents(0x40);
    sp<KyvPixelFrameData> holder = KyvPixelFrameData::createHolderCopyOfPixelFrameData(render);
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->getLumaBuffer()->getData(), render->getLumaBuffer()->getData());
    EXPECT_EQ(holder->getTimestamp(), 5000);
    EXPECT_EQ(holder->getName(), "render");
    // The events set so far are copied when the holder is made; from then on each frame has its
    // own set.
    EXPECT_EQ(holder->getProcessedEvents(), 0x40u);

    // Setting adds bits and does not replace them: 0x40 with 0x1 gives 0x41. The render frame
    // stays at 0x40, so a step done on one is not taken as done on the other.
    holder->setProcessedEvents(0x1);
    EXPECT_EQ(holder->getProcessedEvents(), 0x41u);
    EXPECT_EQ(render->getProcessedEvents(), 0x40u);
    // The opposite of the events: pixels are shared, so a write through the holder is seen through
    // the render frame.
    holder->getLumaBuffer()->getData()[3] = 0xAB;
    EXPECT_EQ(render->getLumaBuffer()->getData()[3], 0xAB);

    EXPECT_EQ(KyvPixelFrameData::createHolderCopyOfPixelFrameData(nullptr), nullptr);
}

TEST_F(KyvPixelFrameDataTest, IsSameTimeStamp_WhenWithinTolerance_IsTrue) {
    sp<KyvPixelFrameData> frame = KyvPixelFrameData::createInternal(
            KYV_BUFFER_TYPE_HEAP, Params{1, KYV_COLOR_SPACE_Y8, 4, 4, 4});
    struct Case {
        int64_t own, other, tolerance;
        bool same;
    };
    // The tolerance is inclusive: 990 is exactly 10 away from 1000 and matches, 1011 is 11 away
    // and does not. A negative tolerance matches nothing, not even equal times. INT64_MAX minus
    // INT64_MIN does not fit in 64 signed bits, so the plain difference cannot be used.
    const Case cases[] = {
            {1000, 1000, 0, true},       {1000, 1001, 0, false},     {1000, 990, 10, true},
            {1000, 1011, 10, false},     {1000, 1000, -1, false},
            {INT64_MAX, INT64_MIN, INT64_MAX, false},  // no overflow in the difference
            {-5, 5, 10, true},
    };
    // One frame serves all cases, as each sets its own timestamp first.
    for (const Case& c : cases) {
        frame->setTimestamp(c.own);
        EXPECT_EQ(frame->isSameTimeStamp(c.other, c.tolerance), c.same)
                << c.own << " vs " << c.other << " +- " << c.tolerance;
    }
}

TEST_F(KyvPixelFrameDataTest, TransferMetaData_WhenCalled_TakesValuesButKeepsPixelsAndEvents) {
    sp<KyvPixelFrameData> from = KyvPixelFrameData::createInternal(
            KYV_BUFFER_TYPE_HEAP, Params{1, KYV_COLOR_SPACE_NV12, 16, 8, 16});
    sp<KyvPixelFrameData> to = KyvPixelFrameData::createInternal(
            KYV_BUFFER_TYPE_HEAP, Params{1, KYV_COLOR_SPACE_NV12, 16, 8, 16});
    // The rectangle holds both size and edges, which must agree: right is 2 + 8 = 10 and bottom is
    // 2 + 4 = 6.
    Kyv_Rect_t crop;
    crop.left = 2;
    crop.top = 2;
    crop.width = 8;
    crop.height = 4;
    crop.right = 10;
    crop.bottom = 6;
    from->setTimestamp(77);
    from->setFrameNumber(12);
    from->setName("A");
    from->setZoomRatio(2.5f);
    from->setCropRegion(crop);
    from->setCropSet(true);
    from->setCdsMode(true);
    // Given to the source to show that it does not travel: processed events belong to the work
    // done on one frame.
    from->setProcessedEvents(0x4);
    from->setBufferId(3);
    // The two frames get different buffer ids, because the id must stay with the destination like
    // the pixels it goes with.
    to->setBufferId(9);
    to->transferMetaData(from);
    EXPECT_EQ(to->getTimestamp(), 77);
    EXPECT_EQ(to->getFrameNumber(), 12);
    EXPECT_EQ(to->getName(), "A");
    EXPECT_FLOAT_EQ(to->getZoomRatio(), 2.5f);
    EXPECT_EQ(to->getCropRegion().right, 10);
    EXPECT_TRUE(to->isCropSet());
    EXPECT_TRUE(to->getCdsMode());
    EXPECT_EQ(to->getProcessedEvents(), 0u);
    EXPECT_EQ(to->getBufferId(), 9);
    EXPECT_NE(to->getLumaBuffer()->getData(), from->getLumaBuffer()->getData());
    // The region of interest follows the crop once that is marked as set, so it has the crop's
    // width of 8 on both frames.
    EXPECT_EQ(to->getRegionOfInterest().width, 8);
    EXPECT_EQ(from->getRegionOfInterest().width, 8);
    sp<KyvPixelFrameData> plain = KyvPixelFrameData::createInternal(
            KYV_BUFFER_TYPE_HEAP, Params{1, KYV_COLOR_SPACE_NV12, 16, 8, 16});
    // Without a crop the region covers the whole frame, here 16 by 8.
    EXPECT_EQ(plain->getRegionOfInterest().right, 16);
    EXPECT_EQ(plain->getRegionOfInterest().bottom, 8);
}

TEST_F(KyvPixelFrameDataTest, SetDirty_WhenMarkedPerInstance_OnlyThatInstanceSeesIt) {
    sp<KyvPixelFrameData> frame = KyvPixelFrameData::createInternal(
            KYV_BUFFER_TYPE_HEAP, Params{1, KYV_COLOR_SPACE_Y8, 4, 4, 4});
    frame->setDirty(true, 3);
    // Dirty marks are kept per instance number, so marking 5 does not replace the mark for 3, and
    // clearing 3 below leaves 5 alone.
    frame->setDirty(true, 5);
    EXPECT_TRUE(frame->isDirty(3));
    EXPECT_TRUE(frame->isDirty(5));
    EXPECT_FALSE(frame->isDirty(4));
    frame->setDirty(false, 3);
    EXPECT_FALSE(frame->isDirty(3));
    EXPECT_TRUE(frame->isDirty(5));
}

TEST_F(KyvPixelFrameDataTest, ClaimProcessedEvents_WhenThreadsRace_ExactlyOneWinsEachBit) {
    sp<KyvPixelFrameData> frame = KyvPixelFrameData::createInternal(
            KYV_BUFFER_TYPE_HEAP, Params{1, KYV_COLOR_SPACE_Y8, 4, 4, 4});
    constexpr int kThreads = 8;
    constexpr int kBits = 16;
    // The empty braces start each counter at zero. They are atomic because several threads may add
    // to them at once.
    std::atomic<int> wins[kBits] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value, since the loop goes on changing it while threads
        // run. The frame and the counters are captured by reference and stay alive until the
        // joins.
        threads.emplace_back([&frame, &wins, t] {
            for (int bit = 0; bit < kBits; ++bit) {
                // All eight threads go for the same 16 bits. Only the one that finds a bit unset
                // gets true, so testing and setting must be a single atomic step; otherwise two
                // threads could both win.
                if (frame->claimProcessedEvents(1u << bit)) wins[bit].fetch_add(1);
                // Each thread also sets a bit of its own above the contested ones, 16 to 23, to
                // stir up concurrent updates. A lost update would leave a gap in the final value.
                frame->setProcessedEvents(1u << (kBits + t));
            }
        });
    }
    // The counters and events are final only when all threads have ended.
    for (std::thread& thread : threads) thread.join();
    for (int bit = 0; bit < kBits; ++bit) EXPECT_EQ(wins[bit].load(), 1) << "bit " << bit;
    // The 16 claimed bits and the 8 bits of the threads make 24 ones. Clearing 0xFF then removes
    // the lowest eight and keeps the rest.
    EXPECT_EQ(frame->getProcessedEvents(), 0xFFFFFFu);
    frame->clearProcessedEvents(0xFF);
    EXPECT_EQ(frame->getProcessedEvents(), 0xFFFF00u);
}

// ---- Live frames per camera ------------------------------------------------

TEST_F(KyvPixelFrameDataTest, RingBufTrackCnt_WhenFramesComeAndGo_CountsFramesHoldingPixels) {
    const std::string cam = "count-cam";
    // The counts are static and outlive a test, so it starts from a reset and uses a camera id of
    // its own.
    KyvPixelFrameData::resetRingBufTrackCnt(cam);
    const Params p{1, KYV_COLOR_SPACE_NV12, 16, 8, 16};
    sp<KyvPixelFrameData> a = KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, p);
    EXPECT_EQ(KyvPixelFrameData::getRingBufTrackCnt(cam), 0);  // no camera id yet
    a->setCameraId(cam);
    EXPECT_EQ(KyvPixelFrameData::getRingBufTrackCnt(cam), 1);
    // Giving the same id again must not count the frame twice.
    a->setCameraId(cam);
    EXPECT_EQ(KyvPixelFrameData::getRingBufTrackCnt(cam), 1);

    sp<KyvPixelFrameData> holder = KyvPixelFrameData::createHolderCopyOfPixelFrameData(a);
    EXPECT_EQ(KyvPixelFrameData::getRingBufTrackCnt(cam), 1);  // same pixels
    a.clear();
    EXPECT_EQ(KyvPixelFrameData::getRingBufTrackCnt(cam), 1);  // still alive in the holder
    // Renaming through the holder moves the count from one camera to the other. The count belongs
    // to the shared pixels, so it moves although the frame that first set the id has gone.
    holder->setCameraId("other-cam");
    EXPECT_EQ(KyvPixelFrameData::getRingBufTrackCnt(cam), 0);
    EXPECT_EQ(KyvPixelFrameData::getRingBufTrackCnt("other-cam"), 1);
    holder.clear();
    EXPECT_EQ(KyvPixelFrameData::getRingBufTrackCnt("other-cam"), 0);

    // A reset forgets the frames alive at that moment; later ones count as usual.
    sp<KyvPixelFrameData> old = KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, p);
    old->setCameraId(cam);
    // From here on the old frame is not part of the count, although it is still alive.
    KyvPixelFrameData::resetRingBufTrackCnt(cam);
    sp<KyvPixelFrameData> fresh = KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, p);
    fresh->setCameraId(cam);
    // The old frame goes after the reset and must not lower the new count: one fresh frame minus a
    // forgotten one would wrongly give 0.
    old.clear();
    EXPECT_EQ(KyvPixelFrameData::getRingBufTrackCnt(cam), 1);
    {
        // The map is read directly here, so its mutex has to be held; the braces release it again
        // at once.
        std::lock_guard<std::mutex> lock(KyvPixelFrameData::mRBT_Mutex);
        EXPECT_EQ(KyvPixelFrameData::mRingBufTrackCnt[cam], 1);
    }
}

TEST_F(KyvPixelFrameDataTest, RingBufTrackCnt_WhenManyThreadsMakeFrames_EndsAtZero) {
    const std::string cam = "threads-cam";
    KyvPixelFrameData::resetRingBufTrackCnt(cam);
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&cam] {
            // Each pass makes a frame, tags it, adds a holder copy and drops both at the end. Six
            // threads of 200 passes are 1200 frames that come and go under one camera id.
            for (int i = 0; i < 200; ++i) {
                sp<KyvPixelFrameData> f = KyvPixelFrameData::createInternal(
                        KYV_BUFFER_TYPE_HEAP, Params{1, KYV_COLOR_SPACE_NV12, 8, 4, 8});
                f->setCameraId(cam);
                sp<KyvPixelFrameData> h = KyvPixelFrameData::createHolderCopyOfPixelFrameData(f);
                f->setProcessedEvents(1u << (i % 8));
                // The thread's own frame is alive at this point, so the count is at least 1
                // whatever the others do. An exact value cannot be expected before the joins.
                EXPECT_GE(KyvPixelFrameData::getRingBufTrackCnt(cam), 1);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(KyvPixelFrameData::getRingBufTrackCnt(cam), 0);
}

// ---- Chroma down-sampling ---------------------------------------------------

class KyvPixelFrameDataCdsTest : public ::testing::TestWithParam<std::tuple<int32_t, int32_t, int32_t, int32_t>> {};

TEST_P(KyvPixelFrameDataCdsTest, DownThenUpsample_WhenChromaSmooth_HalvesAndRestoresIt) {
    // The order in the tuple is colour space, width, height, stride.
    const int32_t space = std::get<0>(GetParam());
    const int32_t width = std::get<1>(GetParam());
    const int32_t height = std::get<2>(GetParam());
    const int32_t stride = std::get<3>(GetParam());
    sp<KyvPixelFrameData> frame = KyvPixelFrameData::createInternal(
            KYV_BUFFER_TYPE_HEAP, Params{2, space, width, height, stride});
    ASSERT_NE(frame, nullptr);
    fillFrame(frame, 3);
    const int cw = chromaWidth(frame);
    const int ch = chromaHeight(frame);
    // Replaces the filled chroma with even slopes, which averaging and interpolation can nearly
    // restore. Over the sizes used, U runs from 40 to at most 40 + 62 + 19 = 121 and V from 220
    // down to at least 220 - 31 - 38 = 151, so no value wraps and breaks a slope.
    for (int y = 0; y < ch; ++y) {
        for (int x = 0; x < cw; ++x) {
            *uvAt(frame, x, y).first = static_cast<uint8_t>(40 + 2 * x + y);
            *uvAt(frame, x, y).second = static_cast<uint8_t>(220 - x - 2 * y);
        }
    }
    // The samples are changed in place later, so they are saved here row by row; position (x, y)
    // is at y * cw + x.
    std::vector<std::pair<uint8_t, uint8_t>> original;
    for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x) original.emplace_back(*uvAt(frame, x, y).first, *uvAt(frame, x, y).second);
    const std::vector<uint8_t> luma = bytesOf(frame->getLumaBuffer());

    // Not required: nothing happens.
    EXPECT_EQ(frame->downsampleChromaIfNeeded(), 0);
    EXPECT_FALSE(frame->isChromaDownsampled());

    frame->setChromaDownsampleRequired(true);
    ASSERT_EQ(frame->downsampleChromaIfNeeded(), 0);
    EXPECT_TRUE(frame->isChromaDownsampled());
    // Each reduced sample is the mean of its 2x2 block (where the block is whole).
    for (int y = 0; 2 * y + 1 < ch; ++y) {
        for (int x = 0; 2 * x + 1 < cw; ++x) {
            // The first block's U values are 40, 42, 41 and 43, with a sum of 166 and a mean of
            // 41.5. The tolerance of 1.0 accepts rounding either way.
            int u = 0, v = 0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    u += original[(2 * y + dy) * cw + 2 * x + dx].first;
                    v += original[(2 * y + dy) * cw + 2 * x + dx].second;
                }
            // The reduced samples lie in the top left part of the same buffer, at the old stride
            // and plane offsets, which is why uvAt() still finds them.
            EXPECT_NEAR(*uvAt(frame, x, y).first, u / 4.0, 1.0) << x << "," << y;
            EXPECT_NEAR(*uvAt(frame, x, y).second, v / 4.0, 1.0) << x << "," << y;
        }
    }
    // Saved with its padding to show that a second call changes nothing; a repeat would otherwise
    // shrink the chroma again.
    const std::vector<uint8_t> reduced = bytesOf(frame->getChromaBuffer());
    EXPECT_EQ(frame->downsampleChromaIfNeeded(), 0);  // already done: unchanged
    EXPECT_EQ(bytesOf(frame->getChromaBuffer()), reduced);

    // The reduced size rounds up, so an odd last column or row keeps a sample: a width of 37 has
    // 19 chroma columns and 10 reduced ones.
    const int rw = (cw + 1) / 2;
    const int rh = (ch + 1) / 2;
    // Up-sampling overwrites these samples, so the expected values below must come from a copy
    // taken before it.
    std::vector<std::pair<int, int>> small;
    for (int y = 0; y < rh; ++y)
        for (int x = 0; x < rw; ++x) small.emplace_back(*uvAt(frame, x, y).first, *uvAt(frame, x, y).second);

    ASSERT_EQ(frame->upsampleChromaIfNeeded(), 0);
    EXPECT_FALSE(frame->isChromaDownsampled());
    // Bilinear doubling: each output sample lies a quarter of a reduced sample
    // away from its nearest one (weights 3:1 each way, edges repeated).
    auto near = [](int i, bool odd, int n) { return odd ? std::min(i + 1, n - 1) : std::max(i - 1, 0); };
    for (int y = 0; y < ch; ++y) {
        for (int x = 0; x < cw; ++x) {
            // Output column x lies in reduced column x / 2, and its second neighbour is the next
            // one for odd x and the previous one for even x. Column 5 uses 2 and 3, column 4 uses
            // 2 and 1, and column 0 uses 0 twice because near() stops at the edge.
            const int i = x / 2, j = y / 2;
            const int i2 = near(i, x & 1, rw), j2 = near(j, y & 1, rh);
            auto at = [&](int xx, int yy) { return small[yy * rw + xx]; };
            // The weights of 3/4 and 1/4 in each direction multiply to 9, 3, 3 and 1 sixteenths,
            // which add up to one.
            const double u = (9.0 * at(i, j).first + 3.0 * at(i2, j).first + 3.0 * at(i, j2).first +
                              at(i2, j2).first) / 16.0;
            const double v = (9.0 * at(i, j).second + 3.0 * at(i2, j).second +
                              3.0 * at(i, j2).second + at(i2, j2).second) / 16.0;
            // Half a unit is the room that rounding to the nearest whole number needs, so a result
            // that is merely cut off can fail.
            ASSERT_NEAR(*uvAt(frame, x, y).first, u, 0.5) << x << "," << y;
            ASSERT_NEAR(*uvAt(frame, x, y).second, v, 0.5) << x << "," << y;
        }
    }
    // Compares with the original chroma and leaves out the outer samples, where the repeated edge
    // flattens the slope. The tolerance of 3 covers the rounding of both passes.
    for (int y = 1; y + 1 < ch; ++y) {
        for (int x = 1; x + 1 < cw; ++x) {
            EXPECT_NEAR(*uvAt(frame, x, y).first, original[y * cw + x].first, 3) << x << "," << y;
            EXPECT_NEAR(*uvAt(frame, x, y).second, original[y * cw + x].second, 3) << x << "," << y;
        }
    }
    // Neither pass may touch the luma, padding included.
    EXPECT_EQ(bytesOf(frame->getLumaBuffer()), luma);
}

// The sizes cover odd cases as well: 37 by 23 has 19 by 12 chroma samples, and 30 by 14 has 15 by
// 7, so the last column or row has no whole 2x2 block. Strides above the width check that rows are
// found by stride.
INSTANTIATE_TEST_SUITE_P(
        Layouts, KyvPixelFrameDataCdsTest,
        ::testing::Values(std::make_tuple(KYV_COLOR_SPACE_NV12, 64, 32, 64),
                          std::make_tuple(KYV_COLOR_SPACE_NV21, 50, 26, 64),
                          std::make_tuple(KYV_COLOR_SPACE_NV12, 37, 23, 40),
                          std::make_tuple(KYV_COLOR_SPACE_I420, 64, 40, 64),
                          std::make_tuple(KYV_COLOR_SPACE_I420, 30, 14, 48)));

TEST_F(KyvPixelFrameDataTest, UpsampleChroma_WhenChromaConstant_RestoresItExactly) {
    sp<KyvPixelFrameData> frame = KyvPixelFrameData::createInternal(
            KYV_BUFFER_TYPE_HEAP, Params{2, KYV_COLOR_SPACE_NV12, 40, 20, 48});
    // The whole buffer gets one value, padding included. Mean and interpolation of equal values
    // are exact, so the final comparison can demand equal bytes and not just near ones.
    frame->getChromaBuffer()->fillBuffer(0x80);
    const std::vector<uint8_t> before = bytesOf(frame->getChromaBuffer());
    frame->setChromaDownsampleRequired(true);
    ASSERT_EQ(frame->downsampleChromaIfNeeded(), 0);
    // A holder copy shares the pixels, so it sees the down-sampled state too.
    sp<KyvPixelFrameData> holder = KyvPixelFrameData::createHolderCopyOfPixelFrameData(frame);
    EXPECT_TRUE(holder->isChromaDownsampled());
    // Restoring through the holder also clears the state seen by the first frame. A state kept per
    // frame would let the same pixels be up-sampled twice.
    ASSERT_EQ(holder->upsampleChromaIfNeeded(), 0);
    EXPECT_FALSE(frame->isChromaDownsampled());
    EXPECT_EQ(frame->upsampleChromaIfNeeded(), 0);  // nothing left to do
    EXPECT_EQ(bytesOf(frame->getChromaBuffer()), before);
}

TEST_F(KyvPixelFrameDataTest, CopyBuffers_WhenSourceDownsampled_CarriesTheState) {
    const Params p{2, KYV_COLOR_SPACE_NV12, 32, 16, 32};
    sp<KyvPixelFrameData> src = KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, p);
    sp<KyvPixelFrameData> dst = KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, p);
    fillFrame(src, 6);
    // Constant chroma makes the value after reduction and restoring known exactly.
    src->getChromaBuffer()->fillBuffer(90);
    src->setChromaDownsampleRequired(true);
    ASSERT_EQ(src->downsampleChromaIfNeeded(), 0);
    // The destination was never asked to reduce its chroma. The state has to come with the pixels,
    // or the up-sampling below would find nothing to do.
    ASSERT_EQ(dst->copyBuffers(src), 0);
    EXPECT_TRUE(dst->isChromaDownsampled());
    ASSERT_EQ(dst->upsampleChromaIfNeeded(), 0);
    // Position (15, 7) is the last of 16 by 8 chroma samples and lies outside the reduced 8 by 4
    // area.
    EXPECT_EQ(*uvAt(dst, 15, 7).first, 90);
    EXPECT_EQ(*uvAt(dst, 0, 0).second, 90);
}

TEST_F(KyvPixelFrameDataTest, ChromaResampling_WhenFrameIsY8OrHasNoBuffers_DoesNothingOrFails) {
    sp<KyvPixelFrameData> y8 = KyvPixelFrameData::createInternal(
            KYV_BUFFER_TYPE_HEAP, Params{2, KYV_COLOR_SPACE_Y8, 16, 16, 16});
    // Asking for the reduction on a frame without chroma is no error: the call succeeds and the
    // state stays unset.
    y8->setChromaDownsampleRequired(true);
    EXPECT_EQ(y8->downsampleChromaIfNeeded(), 0);
    EXPECT_FALSE(y8->isChromaDownsampled());

    const std::string path = mDir + "/frame.yuv";
    // An NV12 frame of 16 by 16 takes 256 + 128 = 384 bytes, which is 16 * 24. The stream is a
    // temporary, so the file is written and closed before the next statement checks it.
    std::ofstream(path, std::ios::binary) << std::string(16 * 24, 'x');
    sp<KyvPixelFrameData> fromFile = KyvPixelFrameData::createInternalFromFile(
            KYV_BUFFER_TYPE_OUTPUT, Params{7, KYV_COLOR_SPACE_NV12, 16, 16, 16},
            Kyv_frameFileInfo_t{path, 16, 0});
    ASSERT_NE(fromFile, nullptr);
    // A frame made from a file starts without buffers. Working on its pixels gives -ENOENT until
    // uncacheBuffers() has read them.
    EXPECT_EQ(fromFile->upsampleChromaIfNeeded(), -ENOENT);
    EXPECT_EQ(fromFile->checkAndMapBuffers(), -ENOENT);
    EXPECT_EQ(fromFile->getLumaBuffer(), nullptr);
    ::unlink(path.c_str());
}

// ---- Caching to a file ------------------------------------------------------

TEST_F(KyvPixelFrameDataTest, CacheBuffers_ThenUncache_RestoresByteIdenticalPixelsAndValues) {
    // The first layout is large, 12,096,000 bytes of luma and 6,048,000 of chroma. The others
    // bring padding, separate planes and a frame without chroma.
    const Params layouts[] = {
            {2, KYV_COLOR_SPACE_NV12, 4000, 3000, 4032},
            {5, KYV_COLOR_SPACE_NV21, 33, 17, 40},
            {2, KYV_COLOR_SPACE_I420, 64, 48, 64},
            {10, KYV_COLOR_SPACE_Y8, 30, 20, 32},
    };
    for (const Params& p : layouts) {
        SCOPED_TRACE(testing::Message() << p.width << "x" << p.height << " cs " << p.colorSpace);
        sp<KyvPixelFrameData> frame = KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, p);
        ASSERT_NE(frame, nullptr);
        fillFrame(frame, p.width);
        frame->setCameraId("0");
        frame->setTimestamp(1234567890123);
        frame->setFrameNumber(42);
        frame->setName("candidate");
        frame->setStreamType(2);
        frame->setDirty(true, 7);
        frame->setProcessedEvents(0x14);
        frame->setCdsMode(true);
        // Taken before caching, because the source frame is dropped before the restored pixels are
        // compared.
        const std::vector<uint8_t> luma = bytesOf(frame->getLumaBuffer());
        const std::vector<uint8_t> chroma = bytesOf(frame->getChromaBuffer());

        sp<KyvPixelFrameData> cached = KyvPixelFrameData::cacheBuffers(frame, mDir, "kyv_1_2_3_0");
        ASSERT_NE(cached, nullptr);
        EXPECT_EQ(cached->getCacheState(), KYV_CACHE_STATE_CACHED);
        EXPECT_FALSE(cached->hasBuffers());
        EXPECT_EQ(cached->getLumaBuffer(), nullptr);
        const std::string path = cached->getCacheFilePath();
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the path begins with the directory.
        EXPECT_EQ(path.rfind(mDir + "/", 0), 0u) << path;
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        // The mask leaves the permission bits: the owner may read and write, all others have no
        // access.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // The file has exactly the size of both planes, padding included, so there is no room for
        // a header.
        EXPECT_EQ(static_cast<size_t>(st.st_size), frame->getBufferSize());
        // The source frame is untouched and keeps its pixels.
        EXPECT_EQ(bytesOf(frame->getLumaBuffer()), luma);
        EXPECT_EQ(frame->getCacheState(), KYV_CACHE_STATE_NONE);
        // With the source gone, the pixels compared below must have come from the file.
        frame.clear();

        ASSERT_EQ(cached->uncacheBuffers(), 0);
        EXPECT_EQ(cached->getCacheState(), KYV_CACHE_STATE_RESTORED);
        // Restoring uses the file up: it is deleted and the frame forgets its path. That is why
        // the path was copied earlier.
        EXPECT_FALSE(fileExists(path));
        EXPECT_TRUE(cached->getCacheFilePath().empty());
        EXPECT_EQ(bytesOf(cached->getLumaBuffer()), luma);
        // For Y8 both sides are empty, so the missing chroma also passes here.
        EXPECT_EQ(bytesOf(cached->getChromaBuffer()), chroma);
        EXPECT_EQ(cached->getCameraId(), "0");
        EXPECT_EQ(cached->getTimestamp(), 1234567890123);
        EXPECT_EQ(cached->getFrameNumber(), 42);
        EXPECT_EQ(cached->getName(), "candidate");
        EXPECT_EQ(cached->getStreamType(), 2);
        EXPECT_TRUE(cached->isDirty(7));
        EXPECT_EQ(cached->getProcessedEvents(), 0x14u);
        EXPECT_TRUE(cached->getCdsMode());
        EXPECT_EQ(cached->uncacheBuffers(), 0);  // holds its buffers: nothing to do
    }
}

TEST_F(KyvPixelFrameDataTest, CacheBuffers_WhenCacheFails_ReturnsNullAndFrameStaysIntact) {
    const Params p{2, KYV_COLOR_SPACE_NV12, 64, 32, 64};
    sp<KyvPixelFrameData> frame = KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, p);
    fillFrame(frame, 8);
    frame->setCameraId("1");
    frame->setTimestamp(99);
    const std::vector<uint8_t> luma = bytesOf(frame->getLumaBuffer());
    const std::vector<uint8_t> chroma = bytesOf(frame->getChromaBuffer());

    // Learn the file name, then put a file of that name in the way.
    sp<KyvPixelFrameData> probe = KyvPixelFrameData::cacheBuffers(frame, mDir, "job");
    ASSERT_NE(probe, nullptr);
    const std::string taken = probe->getCacheFilePath();
    // Restoring the probe deletes its file and frees the name, so the blocking file below is made
    // anew. This relies on the same frame and text leading to the same name again.
    ASSERT_EQ(probe->uncacheBuffers(), 0);
    probe.clear();
    std::ofstream(taken, std::ios::binary) << "someone else's";

    struct Case {
        const char* what;
        std::string directory;
        std::string text;
    };
    // The first three directories cannot be used. The last two lead to the name that is already
    // taken, so an existing file must make caching fail and not be overwritten.
    const Case cases[] = {
            {"empty directory", "", "job"},
            {"relative directory", "cache", "job"},
            {"missing directory", mDir + "/no/such/dir", "job"},
            {"existing file", mDir, "job"},
            {"existing file through a trailing slash", mDir + "/", "job"},
    };
    for (const Case& c : cases) {
        // A failure must leave the source as it was, with its buffers, its state and its bytes,
        // since the caller has no other copy.
        EXPECT_EQ(KyvPixelFrameData::cacheBuffers(frame, c.directory, c.text), nullptr) << c.what;
        EXPECT_TRUE(frame->hasBuffers()) << c.what;
        EXPECT_EQ(frame->getCacheState(), KYV_CACHE_STATE_NONE) << c.what;
        EXPECT_EQ(bytesOf(frame->getLumaBuffer()), luma) << c.what;
        EXPECT_EQ(bytesOf(frame->getChromaBuffer()), chroma) << c.what;
    }
    std::ifstream in(taken, std::ios::binary);
    // The content shows that the blocking file was neither written to nor replaced. The empty
    // braces stand for the end-of-stream iterator.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "someone else's");
    ::unlink(taken.c_str());

    EXPECT_EQ(KyvPixelFrameData::cacheBuffers(nullptr, mDir, "job"), nullptr);
}

TEST_F(KyvPixelFrameDataTest, CacheBuffers_WhenTextHoldsPathCharacters_StaysInTheDirectory) {
    sp<KyvPixelFrameData> frame = KyvPixelFrameData::createInternal(
            KYV_BUFFER_TYPE_HEAP, Params{2, KYV_COLOR_SPACE_Y8, 8, 8, 8});
    // The camera id holds path characters as well as the text, so neither can lead out of the
    // directory.
    frame->setCameraId("../..");
    sp<KyvPixelFrameData> cached = KyvPixelFrameData::cacheBuffers(frame, mDir, "../../etc/x");
    ASSERT_NE(cached, nullptr);
    const std::string path = cached->getCacheFilePath();
    // The search starts right after the directory and its slash; one more slash would mean a path
    // into some other directory.
    EXPECT_EQ(path.find('/', mDir.size() + 1), std::string::npos) << path;
    cached.clear();  // dropped while cached: its file goes with it
    EXPECT_FALSE(fileExists(path));
}

TEST_F(KyvPixelFrameDataTest, UncacheBuffers_WhenFileDamaged_FailsAndStaysCached) {
    sp<KyvPixelFrameData> frame = KyvPixelFrameData::createInternal(
            KYV_BUFFER_TYPE_HEAP, Params{2, KYV_COLOR_SPACE_NV12, 32, 16, 32});
    fillFrame(frame, 1);
    sp<KyvPixelFrameData> cached = KyvPixelFrameData::cacheBuffers(frame, mDir, "t");
    ASSERT_NE(cached, nullptr);
    const std::string path = cached->getCacheFilePath();
    // The planes need 512 + 256 = 768 bytes, so a file of 100 ends inside the luma.
    ASSERT_EQ(::truncate(path.c_str(), 100), 0);
    EXPECT_EQ(cached->uncacheBuffers(), -EIO);
    // The failed read leaves no half-filled buffers behind: the frame stays cached without pixels.
    // The file stays too, as the unlink() below must succeed.
    EXPECT_EQ(cached->getCacheState(), KYV_CACHE_STATE_CACHED);
    EXPECT_FALSE(cached->hasBuffers());
    ASSERT_EQ(::unlink(path.c_str()), 0);
    // A missing file is reported as -ENOENT, apart from the -EIO for one that is too short.
    EXPECT_EQ(cached->uncacheBuffers(), -ENOENT);
}

// A cache file that a FIFO (without a writer) has replaced is refused at
// once with the open's line, not waited on; the frame stays cached.
TEST_F(KyvPixelFrameDataTest, UncacheBuffers_WhenFileBecameAFifo_FailsAtOnceAndStaysCached) {
    sp<KyvPixelFrameData> frame = KyvPixelFrameData::createInternal(
            KYV_BUFFER_TYPE_HEAP, Params{2, KYV_COLOR_SPACE_NV12, 32, 16, 32});
    fillFrame(frame, 1);
    sp<KyvPixelFrameData> cached = KyvPixelFrameData::cacheBuffers(frame, mDir, "t");
    ASSERT_NE(cached, nullptr);
    const std::string path = cached->getCacheFilePath();
    ASSERT_EQ(::unlink(path.c_str()), 0);
    // Opening a FIFO for reading normally waits for a writer, and there is none here, so a plain
    // open would hang the test.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // Made just before the call, so that it collects the lines of the restore and not those of the
    // setup.
    test::LogCollector log;
    EXPECT_EQ(cached->uncacheBuffers(), -EIO);
    EXPECT_EQ(cached->getCacheState(), KYV_CACHE_STATE_CACHED);
    // The caller gets just -EIO; the actual reason, the text of EINVAL, is found in the log line.
    // The FIFO is removed when the cached frame is dropped at the end, which TearDown() depends
    // on.
    EXPECT_EQ(log.countContaining("uncacheBuffers: cannot open " + path + ": Invalid argument"), 1u);
}

// The caching mark moves a frame that holds buffers between "in memory"
// and "waiting for a caching pass"; a cached frame refuses it.
TEST_F(KyvPixelFrameDataTest, SetCachePending_ByStateAndBuffers_MovesOnlyAllowedFrames) {
    const Params p{2, KYV_COLOR_SPACE_NV12, 32, 16, 32};
    sp<KyvPixelFrameData> memory = KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, p);
    fillFrame(memory, 3);
    sp<KyvPixelFrameData> cached = KyvPixelFrameData::cacheBuffers(memory, mDir, "pending");
    ASSERT_NE(cached, nullptr);
    // A step names the frame, the mark to set, whether the call must accept it and the state
    // afterwards.
    struct Step {
        const char* what;
        sp<KyvPixelFrameData> frame;
        bool pending;
        bool accepted;
        Kyv_cacheState_e after;
    };
    // The order matters, because the steps share a frame and build on the state left by the one
    // before. A call that would change nothing, such as marking twice, returns false, so a caller
    // can tell whether it was the one to set the mark.
    const Step steps[] = {
            {"release a frame never marked", memory, false, false, KYV_CACHE_STATE_NONE},
            {"mark a frame in memory", memory, true, true, KYV_CACHE_STATE_CACHING},
            {"mark it twice", memory, true, false, KYV_CACHE_STATE_CACHING},
            {"take the mark back", memory, false, true, KYV_CACHE_STATE_NONE},
            {"mark a cached frame", cached, true, false, KYV_CACHE_STATE_CACHED},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(s.frame->setCachePending(s.pending), s.accepted) << s.what;
        EXPECT_EQ(s.frame->getCacheState(), s.after) << s.what;
    }
    // A restored frame holds buffers again and may wait for another pass.
    ASSERT_EQ(cached->uncacheBuffers(), 0);
    EXPECT_TRUE(cached->setCachePending(true));
    EXPECT_EQ(cached->getCacheState(), KYV_CACHE_STATE_CACHING);
}

TEST_F(KyvPixelFrameDataTest, CreateInternalFromFile_WhenRestored_ReadsRowsAtFileStrideAndKeepsFile) {
    const int width = 10, height = 6, fileStride = 12, offset = 5;
    // The file has five leading bytes that belong to no row, and rows of 12 bytes for 10 pixels.
    std::string bytes(offset, '\0');
    // Six luma rows are followed by three chroma rows, so chroma row y carries the pattern of row
    // 6 + y. The file is 5 + 9 * 12 = 113 bytes long.
    for (int y = 0; y < height + height / 2; ++y)
        for (int x = 0; x < fileStride; ++x) bytes.push_back(static_cast<char>(pattern(x, y, 2)));
    const std::string path = mDir + "/input.nv12";
    std::ofstream(path, std::ios::binary) << bytes;

    // The frame's stride is 16 and the file's is 12, so restoring has to place each row by itself.
    sp<KyvPixelFrameData> frame = KyvPixelFrameData::createInternalFromFile(
            KYV_BUFFER_TYPE_OUTPUT, Params{7, KYV_COLOR_SPACE_NV12, width, height, 16},
            Kyv_frameFileInfo_t{path, fileStride, offset});
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->getCacheState(), KYV_CACHE_STATE_CACHED);
    ASSERT_EQ(frame->uncacheBuffers(), 0);
    EXPECT_EQ(frame->getCacheState(), KYV_CACHE_STATE_RESTORED);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            ASSERT_EQ(frame->getLumaBuffer()->getData()[y * 16 + x], pattern(x, y, 2));
    // Chroma is compared byte by byte, since file and frame have the same layout; x counts bytes
    // here, not pairs.
    for (int y = 0; y < height / 2; ++y)
        for (int x = 0; x < width; ++x)
            ASSERT_EQ(frame->getChromaBuffer()->getData()[y * 16 + x], pattern(x, height + y, 2));
    EXPECT_TRUE(fileExists(path));  // the caller's file stays

    // Raising the offset to 6 asks for 6 + 108 = 114 bytes from a file of 113. Each entry must be
    // refused when the frame is created, not later when its pixels are read.
    const Kyv_frameFileInfo_t bad[] = {
            {mDir + "/absent.nv12", fileStride, 0},
            {path, fileStride, offset + 1},  // one byte short
            {path, width - 1, 0},            // stride below the width
            {"", fileStride, 0},
    };
    for (const Kyv_frameFileInfo_t& info : bad) {
        EXPECT_EQ(KyvPixelFrameData::createInternalFromFile(
                          KYV_BUFFER_TYPE_OUTPUT, Params{7, KYV_COLOR_SPACE_NV12, width, height, 16},
                          info),
                  nullptr)
                << info.path << " offset " << info.offset;
    }
    ::unlink(path.c_str());
}

TEST_F(KyvPixelFrameDataTest, RingBufTrackCnt_WhenFrameCachedAndRestored_CountsOnlyWhileHoldingPixels) {
    const std::string cam = "cache-cam";
    KyvPixelFrameData::resetRingBufTrackCnt(cam);
    sp<KyvPixelFrameData> frame = KyvPixelFrameData::createInternal(
            KYV_BUFFER_TYPE_HEAP, Params{2, KYV_COLOR_SPACE_NV12, 16, 8, 16});
    frame->setCameraId(cam);
    sp<KyvPixelFrameData> cached = KyvPixelFrameData::cacheBuffers(frame, mDir, "c");
    ASSERT_NE(cached, nullptr);
    // The source takes its pixels with it. The cached frame has none, so the count falls to 0
    // although that frame is alive and was made from one with this camera id.
    frame.clear();
    EXPECT_EQ(KyvPixelFrameData::getRingBufTrackCnt(cam), 0);
    // Restoring brings pixels back and the frame counts again, without a new setCameraId() call.
    ASSERT_EQ(cached->uncacheBuffers(), 0);
    EXPECT_EQ(KyvPixelFrameData::getRingBufTrackCnt(cam), 1);
    cached.clear();
    EXPECT_EQ(KyvPixelFrameData::getRingBufTrackCnt(cam), 0);
}

}  // namespace
}  // namespace kyv
