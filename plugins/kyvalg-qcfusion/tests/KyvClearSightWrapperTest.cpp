// KyvClearSightWrapperTest: the colour/mono fusion plug-in opened by file name and driven as its adapter drives it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "KyvAdvBuffer.h"
#include "KyvClearSightGoodRegion.h"
#include "KyvClearSightWrapper.h"
#include "KyvDebugGlobals.h"
#include "KyvLibLoader.h"
#include "KyvLogCollector.h"
#include "KyvRecordingParent.h"
#include "KyvStereoPairSource.h"
#include "KyvTestFrames.h"
#include "KyvVendorData.h"

namespace kyv {
namespace {

using Status = KyvAlgorithmWrapperBase::Kyv_algStatus_t;
constexpr Status kOk = KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS;

// Opens the plug-in by file name and fills the table's single entry with the exported factory. A
// library that cannot be opened or a symbol that cannot be found both answer KYV_LIB_LOAD_FAILED.
// FusionLib takes this function as a template argument, so the tests reach the table through
// FusionLib::get() and compare it with null.
int32_t fusionLoader(KyvClearSightWrapperFunctionTable* table) {
    constexpr const char* kTag = "KyvClearSightWrapperTest";
    constexpr const char* kName = "fusionLoader";
    constexpr const char* kFile = "libkyvalg-qcfusion.so";
    void* handle = KyvLibLoader::openLibrary(kTag, kName, kFile, "load");
    if (handle == nullptr) return KyvLibLoader::KYV_LIB_LOAD_FAILED;
    if (!KyvLibLoader::loadSymbol(kTag, kName, handle, "makeKyvClearSightWrapper", table->makeKyvClearSightWrapper)) {
        return KyvLibLoader::KYV_LIB_LOAD_FAILED;
    }
    return KyvLibLoader::KYV_LIB_LOAD_OK;
}
using FusionLib = KyvLibLoader::KyvLibContainer<KyvClearSightWrapperFunctionTable, &fusionLoader>;

// 27 characters before the terminating zero, the newline included. The calibration log test spells
// out this 27, so a change of the text must be carried over there.
const char kCalibration[] = "Relative position flag = 0\n";  // the mono camera sits right of the colour one

// A displacement in luma pixels. Chroma moves by half of it in integer division, so keep both
// parts even, as every burst here does; an odd shift would move luma and chroma by different
// distances.
struct Shift {
    int dx, dy;
};

// The burst of one scene: the clean left view is the colour camera's, the
// right view the mono camera's. Colour frames are softer (box blur) and
// noisier than mono frames; frame k sees the scene moved by shift k (the
// frame at (x, y) shows the scene at (x + dx, y + dy)).
struct Burst {
    int32_t width, height;
    // The left view before shift, blur and noise. It stays apart from the colour frames, so it
    // still serves as the PSNR reference after registration has changed those in place.
    sp<KyvPixelFrameData> clean;
    std::vector<sp<KyvPixelFrameData>> colour, mono;

    // One generator with a fixed seed runs through all frames, first colour and then mono. Noise
    // thus differs between frames but repeats from run to run, and adding a frame or changing the
    // order changes the noise of every later frame.
    Burst(int32_t w, int32_t h, const std::vector<Shift>& colourShifts, const std::vector<Shift>& monoShifts,
          bool flatMono = false)
        : width(w), height(h) {
        auto source = KyvStereoPairSource::synthetic(w, h, 7);
        clean = source->renderLeft(w, h);
        const sp<KyvPixelFrameData> right = source->renderRight(w, h);
        std::mt19937 rng(11);
        // Blur 2 gives a 5x5 box and noise has a standard deviation of 10 levels; the mono frames
        // below get blur 0, which is the pixel itself, and a deviation of 2.
        for (const Shift& s : colourShifts) colour.push_back(shifted(clean, s, 2, 10.0f, rng));
        for (const Shift& s : monoShifts) mono.push_back(shifted(right, s, 0, 2.0f, rng));
        if (flatMono) {
            // Every luma byte becomes 120 and chroma stays as it was. This runs after the frames
            // are made and so wipes out their noise as well, leaving no luma detail to match or
            // fuse.
            for (auto& m : mono) std::memset(m->getLumaBuffer()->getData(), 120, m->getLumaBuffer()->getSize());
        }
    }

    // Makes a new frame whose stride equals its width, whatever the stride of the source. The
    // members width and height must be the source's size, because they bound every read.
    sp<KyvPixelFrameData> shifted(const sp<KyvPixelFrameData>& from, Shift s, int blur, float noise,
                                  std::mt19937& rng) const {
        const int32_t st = from->getStride();
        const uint8_t* fy = from->getLumaBuffer()->getData();
        const uint8_t* fc = from->getChromaBuffer()->getData();
        std::normal_distribution<float> gauss(0.0f, noise);
        // Clamped coordinates repeat the border pixel outwards, so a shifted or blurred read at x
        // = -2 takes column 0 rather than memory outside the row.
        auto at = [&](int x, int y) {
            return fy[static_cast<size_t>(std::clamp(y, 0, height - 1)) * st + std::clamp(x, 0, width - 1)];
        };
        return test::makeNv12Frame(width, height, width, [&](int32_t x, int32_t y, bool chroma) -> uint8_t {
            if (chroma) {
                // In the chroma plane x counts bytes of interleaved pairs, so x / 2 is the pair
                // and x & 1 the component. With x = 5 and dx = 4 the pair is 2 + 2 = 4 and the
                // byte read is 2 * 4 + 1 = 9, still the second component.
                const int cx = std::clamp(x / 2 + s.dx / 2, 0, width / 2 - 1);
                const int cy = std::clamp(y + s.dy / 2, 0, height / 2 - 1);
                return fc[static_cast<size_t>(cy) * st + 2 * cx + (x & 1)];
            }
            float sum = 0.0f;
            for (int j = -blur; j <= blur; ++j)
                for (int i = -blur; i <= blur; ++i) sum += at(x + s.dx + i, y + s.dy + j);
            // The divisor is the number of pixels summed, 25 for blur 2 and 1 for blur 0. Noise is
            // added after the average; added before, the blur would smooth most of it away.
            const float v = sum / static_cast<float>((2 * blur + 1) * (2 * blur + 1)) + gauss(rng);
            // The clamp has to come before the narrowing: a bright pixel of 250 with noise of +10
            // would otherwise wrap from 260 to 4.
            return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
        });
    }
};

// Every luma and chroma byte is 7, a marker by which a test can tell that an output was left
// unwritten.
sp<KyvPixelFrameData> blank(int32_t w, int32_t h) {
    return test::makeNv12Frame(w, h, w, [](int32_t, int32_t, bool) -> uint8_t { return 7; });
}

// The adapter's side of one capture.
struct Capture {
    // Declared before wrapper, hence destroyed after it: the wrapper is made with a pointer to
    // this object.
    test::RecordingParent parent;
    sp<KyvClearSightParams> in = sp<KyvClearSightParams>::make();
    sp<KyvClearSightOutParams> out = sp<KyvClearSightOutParams>::make();
    sp<KyvClearSightWrapper> wrapper;
    std::vector<sp<KyvPixelFrameData>> colour, mono, outputs;

    // The interface is given the same in and out objects that the capture holds, so values set
    // here or later by a test reach the wrapper without another call. When the library or its
    // table is not available the wrapper stays null, which the tests assert before they use it.
    Capture() {
        auto interface = sp<KyvClearSightInterface>::make(9, "Clearsight-Interface", "01.00.000", in, out);
        KyvClearSightWrapperFunctionTable* table = FusionLib::get();
        if (table != nullptr) wrapper = table->makeKyvClearSightWrapper(&parent, interface);
        // The terminating zero is left out, so the buffer is not a C string and a reader has to go
        // by its size.
        in->calibrationData = sp<KyvAdvBuffer>::make(KYV_BUFFER_TYPE_HEAP, sizeof(kCalibration) - 1);
        std::memcpy(in->calibrationData->getData(), kCalibration, sizeof(kCalibration) - 1);
        in->monoExpoTimeMs = 33;
        in->monoISO = 800;
        in->brIntensity = 0.5f;
        in->smoothingIntensity = 1.0f;
        in->nonFusionSharpness = 0.5f;
    }
    // Copies strong pointers, not pictures: registration in place also changes the frames the
    // burst holds. The output is new for each call. A test that swaps a frame or an output must do
    // so after this call, which replaces all three lists.
    void take(const Burst& b) {
        colour = b.colour;
        mono = b.mono;
        outputs = {blank(b.width, b.height)};
    }
    // Set-up, prepare and process, as the adapter calls them.
    Status run() {
        // Stops at the first phase that does not succeed and returns its status, so a caller
        // cannot tell from the status alone which phase answered. The wrapper must not be null.
        Status s = wrapper->setupInputOutputFrames(colour, mono, outputs);
        if (s != kOk) return s;
        s = wrapper->prepare();
        if (s != kOk) return s;
        return wrapper->process();
    }
    // The metadata block is the last 193 bytes of the rendered APP6 data; whatever stands before
    // it is skipped. Empty when the wrapper has no vendor data or the rendering is shorter than a
    // block, so check the size before reading at an offset.
    std::vector<uint8_t> block() {
        std::shared_ptr<KyvVendorData> data = wrapper->getVendorData();
        if (!data) return {};
        const std::vector<uint8_t> app6 = data->renderInto(KyvVendorData::KYV_VENDOR_DATA_APP6);
        if (app6.size() < 193) return {};
        return std::vector<uint8_t>(app6.end() - 193, app6.end());
    }
};

// Reads a little-endian word byte by byte, which works at unaligned offsets such as 45 and on any
// host. The bytes 20 03 00 00 (hex) give 0x320 = 800. Four bytes must exist from offset on.
int32_t i32At(const std::vector<uint8_t>& b, size_t offset) {
    uint32_t u = 0;
    // Each byte is widened to unsigned before the shift, since shifting a high byte by 24 in a
    // signed int could overflow.
    for (size_t i = 0; i < 4; ++i) u |= static_cast<uint32_t>(b[offset + i]) << (8 * i);
    return static_cast<int32_t>(u);
}

float f32At(const std::vector<uint8_t>& b, size_t offset) {
    const int32_t bits = i32At(b, offset);
    float f;
    // Copies the bit pattern; a cast from the integer would convert its value instead. 0x3F000000
    // becomes 0.5.
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}

// Peak signal-to-noise ratio in dB of the luma inside r. The image is packed at width, the
// reference is read at its own stride. A mean squared error of 100 gives 10 * log10(65025 / 100),
// about 28.1 dB. The region must not be empty, or the mean would divide zero by zero.
double psnr(const std::vector<double>& image, const sp<KyvPixelFrameData>& reference,
            const KyvClearSightOutParams::Roi& r, int32_t width) {
    const uint8_t* ref = reference->getLumaBuffer()->getData();
    const int32_t rs = reference->getStride();
    double se = 0.0;
    size_t n = 0;
    for (int32_t y = r.y; y < r.y + r.height; ++y) {
        for (int32_t x = r.x; x < r.x + r.width; ++x) {
            const double d = image[static_cast<size_t>(y) * width + x] - ref[static_cast<size_t>(y) * rs + x];
            se += d * d;
            ++n;
        }
    }
    return 10.0 * std::log10(255.0 * 255.0 / (se / static_cast<double>(n)));
}

// Debug detail of the plug-in switched on for a scope.
struct DetailLog {
    // The exchange sets the flag and keeps its former value in one step. The destructor puts that
    // value back even when a failed ASSERT leaves the test early, so later tests do not inherit
    // the setting.
    int32_t saved = gKyvAlgorithmDebugFlags[4].exchange(1);
    ~DetailLog() { gKyvAlgorithmDebugFlags[4].store(saved); }
};

// Fuses three colour and three mono frames with known shifts, then checks in turn the logged
// registration, the valid region, the gain in luma, the origin of the chroma, and the metadata
// block against the out parameters.
TEST(KyvClearSightWrapperTest, ClearSight_WhenSyntheticBurstFused_LumaGainsOverTheColourBurst) {
    // Entry 0 is the reference and must stay at zero, because the logged positions of the later
    // frames are compared with their own shift alone.
    const std::vector<Shift> colourShifts{{0, 0}, {4, -2}, {-2, 6}};
    const std::vector<Shift> monoShifts{{0, 0}, {-4, 2}, {6, -4}};
    Burst burst(640, 480, colourShifts, monoShifts);
    Capture c;
    ASSERT_TRUE(c.wrapper != nullptr) << "libkyvalg-qcfusion.so not found";
    c.take(burst);
    DetailLog detail;
    test::LogCollector log;
    ASSERT_EQ(kOk, c.run());

    // Each frame registered to the first within a pixel: the library reports
    // the reference point's place in the frame, minus the frame's shift.
    const std::vector<std::string> lines = log.lines();
    // Raised before use as an index, so the first line of each kind is compared with shift 1. The
    // reference frame is expected to have no line.
    int colourSeen = 0, monoSeen = 0;
    for (const std::string& line : lines) {
        float v[6];
        // sscanf answers 6 only when the fixed text and all six numbers match, so a mono line
        // fails here at the word after the prefix and goes on to the second pattern.
        if (std::sscanf(line.c_str(), "KyvClearSightWrapper: registerImages: color metadata %f %f %f %f %f %f", &v[0],
                        &v[1], &v[2], &v[3], &v[4], &v[5]) == 6) {
            ++colourSeen;
            EXPECT_EQ(1.0f, v[0]);
            // The signs are opposite: colour frame 1 with shift (4, -2) should report about (-4,
            // 2), each within one pixel.
            EXPECT_NEAR(-colourShifts[colourSeen].dx, v[1], 1.0) << line;
            EXPECT_NEAR(-colourShifts[colourSeen].dy, v[2], 1.0) << line;
        } else if (std::sscanf(line.c_str(), "KyvClearSightWrapper: registerImages: mono metadata %f %f %f %f %f %f",
                               &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) == 6) {
            ++monoSeen;
            EXPECT_NEAR(-monoShifts[monoSeen].dx, v[1], 1.0) << line;
            EXPECT_NEAR(-monoShifts[monoSeen].dy, v[2], 1.0) << line;
        }
    }
    // Without the counts the loop would pass on a log that holds no registration line at all.
    EXPECT_EQ(2, colourSeen);
    EXPECT_EQ(2, monoSeen);

    EXPECT_EQ(0, c.out->status);
    EXPECT_EQ(1, c.out->fusionStatus);
    const KyvClearSightOutParams::Roi r = c.out->goodRoi;
    // The engine's region has unsigned coordinates and is moved in by four, so neither origin can
    // be below 4.
    EXPECT_GE(r.x, 4);
    EXPECT_GE(r.y, 4);
    // Asserted rather than expected, since psnr below needs a region with pixels in it.
    ASSERT_GT(r.width, 320);
    ASSERT_GT(r.height, 240);
    EXPECT_LE(r.x + r.width, 640);
    EXPECT_LE(r.y + r.height, 480);

    // The registered colour frames (registered in place) averaged, against
    // the fused luma, both over the good region.
    const int32_t w = 640, h = 480;
    std::vector<double> average(static_cast<size_t>(w) * h, 0.0), fused(average.size());
    // Must be read after the run, when frames 1 and 2 have been aligned with frame 0; averaged as
    // they were shot, they would blur the scene and make the comparison too easy.
    for (const auto& f : c.colour) {
        const uint8_t* y = f->getLumaBuffer()->getData();
        // One running index covers the picture because these frames have a stride equal to their
        // width. The 3.0 is the number of colour frames.
        for (size_t i = 0; i < average.size(); ++i) average[i] += y[i] / 3.0;
    }
    const uint8_t* fy = c.outputs[0]->getLumaBuffer()->getData();
    for (size_t i = 0; i < fused.size(); ++i) fused[i] = fy[i];
    const double gain = psnr(fused, burst.clean, r, w) - psnr(average, burst.clean, r, w);
    std::printf("clearsight fusion: luma PSNR +%.1f dB over the colour burst\n", gain);
    // Both values use the same reference and region, so their difference is a ratio of errors: 3
    // dB means about half the mean squared error of the averaged colour burst.
    EXPECT_GE(gain, 3.0);

    // Chroma is the colour burst's: the reference frame's, inside the region.
    const uint8_t* fc = c.outputs[0]->getChromaBuffer()->getData();
    const uint8_t* rc = c.colour[0]->getChromaBuffer()->getData();
    int worst = 0;
    // Chroma has half the rows, so a margin of 4 rows here equals 8 luma rows and matches the 8
    // byte columns at the sides. It keeps the comparison away from the region's edge.
    for (int32_t y = r.y / 2 + 4; y < (r.y + r.height) / 2 - 4; ++y) {
        for (int32_t x = r.x + 8; x < r.x + r.width - 8; ++x) {
            worst = std::max(worst, std::abs(fc[static_cast<size_t>(y) * w + x] - rc[static_cast<size_t>(y) * w + x]));
        }
    }
    EXPECT_LE(worst, 2);

    // The output is cropped to the region and padded outside it; the block
    // holds the run.
    EXPECT_TRUE(c.outputs[0]->isCropSet());
    // The values from byte 4 to byte 20 are the ones the Capture constructor set, and those from
    // 24 to 40 repeat the out parameters.
    const std::vector<uint8_t> b = c.block();
    ASSERT_EQ(193u, b.size());
    EXPECT_EQ(0, i32At(b, 0));
    EXPECT_EQ(33, i32At(b, 4));
    EXPECT_EQ(800, i32At(b, 8));
    EXPECT_EQ(0.5f, f32At(b, 12));
    EXPECT_EQ(1.0f, f32At(b, 16));
    EXPECT_EQ(0.5f, f32At(b, 20));
    EXPECT_EQ(r.x, i32At(b, 24));
    EXPECT_EQ(r.y, i32At(b, 28));
    EXPECT_EQ(r.width, i32At(b, 32));
    EXPECT_EQ(r.height, i32At(b, 36));
    EXPECT_EQ(c.out->time, i32At(b, 40));
    // A single byte, which puts the words after it at the odd offsets 45, 49 and 53.
    EXPECT_EQ(1, b[44]);
    EXPECT_EQ(1, i32At(b, 45));
    EXPECT_EQ(3, i32At(b, 49));
    EXPECT_EQ(3, i32At(b, 53));
    Kyv_AlgStatusMeta_t meta;
    c.wrapper->getAlgStatusMeta(meta);
    EXPECT_EQ("ClearSight", meta.statusName);
    // Three pairs were given: the count is that of one camera's frames, not the sum of six.
    EXPECT_EQ(3, meta.inputFramesGiven);
    EXPECT_EQ(1, meta.inputFramesRequired);
}

// Each row gets its own burst and capture, so neither frames changed in place nor a failed wrapper
// carry over to the next. Failing rows are checked through the block and the status record,
// successful ones through the out parameters.
TEST(KyvClearSightWrapperTest, Process_WhenBurstShapedOrTunedDifferently_AnswersAsTheEngineAllows) {
    struct Case {
        const char* what;
        int32_t width, height;
        int colourFrames, monoFrames;
        int nullMonoAt;  // -1: none
        float brightness;
        bool flatMono;
        Status status;
        int32_t outStatus;
        const char* line;  // expected log line, "" for none
    } cases[] = {
        {"one pair, registered in place", 640, 480, 1, 1, -1, 0.5f, false, kOk, 0, ""},
        {"three colour, two mono", 640, 480, 3, 2, -1, 0.5f, false, kOk, 0, ""},
        {"null mono at 1", 640, 480, 3, 3, 1, 0.5f, false, kOk, 0,
         "KyvClearSightWrapper: prepare: input frame is null (1)"},
        {"1280x720", 1280, 720, 2, 2, -1, 0.5f, false, kOk, 0, ""},
        {"600x480", 600, 480, 2, 2, -1, 0.5f, false, KyvAlgorithmWrapperBase::KYV_ALG_INVALID_INPUT, 0,
         "KyvClearSightWrapper: registerImages: Registration failed: color 1"},
        {"brightness 1.5", 640, 480, 2, 2, -1, 1.5f, false, KyvAlgorithmWrapperBase::KYV_ALG_INVALID_INPUT, 0,
         "KyvClearSightWrapper: processImages: algorithm not able to instantiate"},
        // The engine still writes a picture but reports that it did not fuse.
        {"mono without detail", 640, 480, 2, 2, -1, 0.5f, true, kOk, 0, ""},
    };
    for (const Case& k : cases) {
        // The reference pair lines up as the cameras do; later frames moved.
        std::vector<Shift> colourShifts(k.colourFrames, Shift{2, -2}), monoShifts(k.monoFrames, Shift{-2, 2});
        // Both lists have at least one entry in every row. With a single frame only this zero
        // shift is left, so nothing is displaced.
        colourShifts[0] = monoShifts[0] = Shift{0, 0};
        Burst burst(k.width, k.height, colourShifts, monoShifts, k.flatMono);
        Capture c;
        ASSERT_TRUE(c.wrapper != nullptr);
        c.take(burst);
        // Clears the capture's own pointer after take has filled the list; the burst keeps its
        // frame.
        if (k.nullMonoAt >= 0) c.mono[k.nullMonoAt] = nullptr;
        c.in->brIntensity = k.brightness;
        test::LogCollector log;
        EXPECT_EQ(k.status, c.run()) << k.what;
        if (k.line[0] != '\0') {
            EXPECT_EQ(1u, log.count(k.line)) << k.what;
        }
        // A block is expected for failed runs too, with the failing status in its first word.
        const std::vector<uint8_t> b = c.block();
        ASSERT_EQ(193u, b.size()) << k.what;
        EXPECT_EQ(static_cast<int32_t>(k.status), i32At(b, 0)) << k.what;
        EXPECT_EQ(k.colourFrames, i32At(b, 49)) << k.what;
        // Counts the frames handed over, not those used: the row with a null mono frame still
        // expects 3.
        EXPECT_EQ(k.monoFrames, i32At(b, 53)) << k.what;
        if (k.status == kOk) {
            EXPECT_EQ(k.outStatus, c.out->status) << k.what;
            // Flat mono frames leave the run's status and the out status at success; fusionStatus
            // alone tells that nothing was fused.
            EXPECT_EQ(k.flatMono ? 0 : 1, c.out->fusionStatus) << k.what;
            // Only an output the fuse call wrote is cropped and padded.
            EXPECT_EQ(k.outStatus == 0, c.outputs[0]->isCropSet()) << k.what;
        } else {
            Kyv_AlgStatusMeta_t meta;
            c.wrapper->getAlgStatusMeta(meta);
            EXPECT_EQ(static_cast<int32_t>(k.status), meta.lastVendorResult) << k.what;
        }
    }
}

// Varies either the second mono frame or the output against a 640x480 reference. In the output
// rows the replaced mono frame has the reference geometry, so the output is the one mismatch.
TEST(KyvClearSightWrapperTest, Process_WhenFramesOfAnotherGeometryThanTheReference_Answers5AndWritesNothing) {
    struct Case {
        const char* what;
        int32_t monoWidth, monoHeight;  // of the second mono frame
        int32_t outputWidth, outputHeight;
        const char* line;
    } cases[] = {
        {"mono frame larger", 1280, 720, 640, 480,
         "KyvClearSightWrapper: registerImages: pair 1 differs from the reference geometry 640x480 stride 640"},
        {"mono frame smaller", 640, 240, 640, 480,
         "KyvClearSightWrapper: registerImages: pair 1 differs from the reference geometry 640x480 stride 640"},
        {"output narrower", 640, 480, 320, 480,
         "KyvClearSightWrapper: processImages: output smaller than the reference 640x480"},
        {"output shorter", 640, 480, 640, 240,
         "KyvClearSightWrapper: processImages: output smaller than the reference 640x480"},
    };
    const Burst burst(640, 480, {{0, 0}, {2, 0}}, {{0, 0}, {0, 2}});
    for (const Case& k : cases) {
        Capture c;
        ASSERT_TRUE(c.wrapper != nullptr);
        c.take(burst);
        c.mono[1] = test::makeNv12Frame(k.monoWidth, k.monoHeight, k.monoWidth,
                                        [](int32_t x, int32_t y, bool) { return static_cast<uint8_t>(x ^ y); });
        c.outputs = {blank(k.outputWidth, k.outputHeight)};
        test::LogCollector log;
        EXPECT_EQ(KyvAlgorithmWrapperBase::KYV_ALG_FRAME_COUNT_MISMATCH, c.run()) << k.what;
        EXPECT_EQ(1u, log.count(k.line)) << k.what;
        // 7 is the fill of blank, so the first luma byte still holds what it had before the run.
        EXPECT_EQ(7, c.outputs[0]->getLumaBuffer()->getData()[0]) << k.what;
        // 5 is the value of KYV_ALG_FRAME_COUNT_MISMATCH as the block stores it, so the returned
        // status and the recorded one must agree.
        EXPECT_EQ(5, i32At(c.block(), 0)) << k.what;
    }
}

TEST(KyvClearSightWrapperTest, ProcessImages_WhenDetailLogged_LogsTheCalibrationSizeAndAtMostThatManyBytes) {
    const Burst burst(640, 480, {{0, 0}}, {{0, 0}});
    Capture c;
    ASSERT_TRUE(c.wrapper != nullptr);
    c.take(burst);
    DetailLog detail;
    test::LogCollector log;
    ASSERT_EQ(kOk, c.run());
    size_t found = 0;
    for (const std::string& line : log.lines()) {
        // Searched anywhere in the line, so a prefix before the text does not matter. The same
        // literal is measured below to find where the data starts; change both together.
        const size_t at = line.find("processImages: ... OTP calibration size=27, data=\"");
        if (at == std::string::npos) continue;
        ++found;
        // The 27 bytes of the calibration and the closing quote, nothing beyond.
        const size_t text = at + std::string("processImages: ... OTP calibration size=27, data=\"").size();
        // The calibration text holds no quote, so the first one found is the closing one. A byte
        // too many or too few would move it away from text + 27.
        EXPECT_EQ(line.find('"', text), text + 27) << line;
    }
    EXPECT_EQ(1u, found);
}

// Each scope has a fresh capture, because the first needs a wrapper that has no block yet and the
// second ends cancelled.
TEST(KyvClearSightWrapperTest, Phases_WhenCalledOutOfTurnOrCancelled_AnswerWithoutWork) {
    const Burst burst(640, 480, {{0, 0}}, {{0, 0}});
    {
        Capture c;
        ASSERT_TRUE(c.wrapper != nullptr);
        test::LogCollector log;
        EXPECT_EQ(nullptr, c.wrapper->getVendorData());
        // Counted before the second getVendorData call of this scope, which also meets a missing
        // block.
        EXPECT_EQ(1u, log.count("KyvClearSightWrapper: getVendorData: mMetablock is null"));
        // No mono frame: 5, and nothing to mark yet.
        c.take(burst);
        // Set-up accepts the empty mono list; it is prepare that refuses it, before a block
        // exists.
        ASSERT_EQ(kOk, c.wrapper->setupInputOutputFrames(c.colour, {}, c.outputs));
        EXPECT_EQ(KyvAlgorithmWrapperBase::KYV_ALG_FRAME_COUNT_MISMATCH, c.wrapper->prepare());
        EXPECT_EQ(1u, log.count("KyvClearSightWrapper: prepare: No input images"));
        EXPECT_EQ(nullptr, c.wrapper->getVendorData());
        EXPECT_EQ(0, c.wrapper->getMemRequired());
        EXPECT_STREQ("AlgResult: UNKNOWN_ERROR", c.wrapper->translateAlgSpecificError(9999));
    }
    {
        // Missing output: 2 in the block.
        Capture c;
        c.take(burst);
        ASSERT_EQ(kOk, c.wrapper->setupInputOutputFrames(c.colour, c.mono, c.outputs));
        ASSERT_EQ(kOk, c.wrapper->prepare());
        // Set up again after a successful prepare, so that process is the phase that meets the
        // null output.
        ASSERT_EQ(kOk, c.wrapper->setupInputOutputFrames(c.colour, c.mono, {nullptr}));
        EXPECT_EQ(KyvAlgorithmWrapperBase::KYV_ALG_INVALID_INPUT, c.wrapper->process());
        EXPECT_EQ(2, i32At(c.block(), 0));
        // Comes last in the scope, since from here on both phases answer that they are cancelled.
        c.parent.setCanceled(true);
        EXPECT_EQ(KyvAlgorithmWrapperBase::KYV_ALG_CANCELLED, c.wrapper->prepare());
        EXPECT_EQ(KyvAlgorithmWrapperBase::KYV_ALG_CANCELLED, c.wrapper->process());
    }
}

// The key stream "5" is neither "0" nor "2", yet the set stored under "2" must be recorded: any
// camera other than "0" counts as the auxiliary one.
TEST(KyvClearSightWrapperTest, MetaDataTuningParams_WhenKeyStreamIsNotTheMainCamera_RecordsTheAuxiliarySet) {
    const Burst burst(640, 480, {{0, 0}}, {{0, 0}});
    Capture c;
    ASSERT_TRUE(c.wrapper != nullptr);
    c.take(burst);
    Kyv_QCClearSight_t config;
    config.mParams["0"] = {1, 2, 3, "main", 4, 5, -1.0f};
    config.mParams["2"] = {6, 7, 8, "aux", 9, 10, 35.0f};
    Kyv_qc_clearsight_dynamicParameters_t row;
    row.enable = true;
    row.id = 21;
    row.luxIn = 50.0f;
    row.numFrames = 4;
    row.postASFCam2 = 12;
    row.brIntensity = 0.25f;  // word 13: not recorded
    // Without a block nothing happens.
    c.wrapper->metaDataTuningParams(&config, row, "5");
    EXPECT_EQ(nullptr, c.wrapper->getVendorData());
    ASSERT_EQ(kOk, c.run());
    c.wrapper->metaDataTuningParams(&config, row, "5");
    const std::vector<uint8_t> b = c.block();
    ASSERT_EQ(193u, b.size());
    // Word n of the row lies at 57 + 4 * (n - 1): word 1, the id, at 57, word 4 at 69 and word 12
    // at 101. Word 0, the enable flag, is not part of this run.
    EXPECT_EQ(21, i32At(b, 57));
    EXPECT_EQ(50.0f, f32At(b, 61));
    EXPECT_EQ(4, i32At(b, 69));
    EXPECT_EQ(12, i32At(b, 101));
    // The auxiliary set's five integers in order of declaration; the table name between them is
    // left out, and the lux follows at 125.
    const int32_t set[] = {6, 7, 8, 9, 10};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(set[i], i32At(b, 105 + 4 * i)) << i;
    EXPECT_EQ(35.0f, f32At(b, 125));
    // Two text fields of 32 bytes close the block, at 129 and 161. The zero checked at byte 192
    // ends the second one.
    EXPECT_STREQ("kyv-clearsight 1.0.0", reinterpret_cast<const char*>(&b[129]));
    EXPECT_STREQ(KyvAlgorithmWrapperBase::algorithmVersion, reinterpret_cast<const char*>(&b[161]));
    EXPECT_EQ(0, b[192]);
}

// The origin moves by four while the far edge stays: x 10 and width 1000 end at 1010, as do 14 and
// 996. A width of 2 becomes 0 instead of -2, and values too large for int32_t, such as 0xFFFFFFFF,
// stop at INT32_MAX rather than wrap.
TEST(KyvClearSightWrapperTest, InsetRegion_WhenEngineRegionGiven_MovesInByFourAndNeverGoesNegative) {
    struct Case {
        unsigned x, y, width, height;
        int32_t ex, ey, ew, eh;
    } cases[] = {
        {10, 20, 1000, 700, 14, 24, 996, 696},
        {0, 0, 4, 4, 4, 4, 0, 0},
        {5, 6, 2, 3, 9, 10, 0, 0},
        {0, 0, 0, 0, 4, 4, 0, 0},
        {0xFFFFFFFFu, 0, 0xFFFFFFFFu, 8, INT32_MAX, 4, INT32_MAX, 4},
    };
    for (const Case& k : cases) {
        const KyvClearSightOutParams::Roi r = kyvClearSightInsetRegion(k.x, k.y, k.width, k.height);
        EXPECT_EQ(k.ex, r.x) << k.x;
        EXPECT_EQ(k.ey, r.y) << k.y;
        EXPECT_EQ(k.ew, r.width) << k.width;
        EXPECT_EQ(k.eh, r.height) << k.height;
    }
}

}  // namespace
}  // namespace kyv
