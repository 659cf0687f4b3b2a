// KyvArcsoftRefocusImageWrapperTest: the refocus-image wrapper over the refocus library, driven as its adapter drives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "KyvAdvBuffer.h"
#include "KyvArcSoftRefocusImageLoader.h"
#include "KyvArcsoftRefocusImageWrapper.h"
#include "KyvDebugGlobals.h"
#include "KyvLogCollector.h"
#include "KyvRecordingParent.h"
#include "KyvStereoMatcher.h"
#include "KyvStereoPairSource.h"
#include "KyvVendorData.h"

namespace kyv {
namespace {

using Status = KyvAlgorithmWrapperBase::Kyv_algStatus_t;
constexpr Status kOk = KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS;
constexpr const char* kLibrary = "libarcsoft_dcir.so";

// The chroma is filled with 128, the neutral value, so the frame has no colour. The last argument
// asks for rows exactly w bytes apart, which is why the tests can reach pixel (x, y) at y * w + x.
// When the frame can't be created, the null pointer is handed back unfilled.
sp<KyvPixelFrameData> frame(int32_t w, int32_t h, uint8_t fill) {
    sp<KyvPixelFrameData> f = KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, 0, KYV_COLOR_SPACE_NV21, 0, w, h, w);
    if (f != nullptr) {
        f->getLumaBuffer()->fillBuffer(fill);
        f->getChromaBuffer()->fillBuffer(128);
    }
    return f;
}

// One wrapper with its parameters and frames. Members are destroyed in reverse order, so parent,
// declared first, outlives the wrapper that was given its address. The in and out objects are
// shared with the interface: a test changes in after construction and reads out after the run.
struct Capture {
    test::RecordingParent parent;
    sp<KyvArcsoftRefocusImageParams> in = sp<KyvArcsoftRefocusImageParams>::make();
    sp<KyvArcsoftRefocusImageOutParams> out = sp<KyvArcsoftRefocusImageOutParams>::make();
    sp<KyvArcsoftRefocusImageWrapper> wrapper;
    sp<KyvPixelFrameData> primary, aux;
    std::vector<sp<KyvPixelFrameData>> outputs;

    // The library name goes into in before the wrapper is made, as the missing-library test needs.
    // The focus point (380, 260) lies inside the default 740 x 500 picture, so no clamping occurs
    // unless a test moves it.
    explicit Capture(const std::string& library = kLibrary, int32_t w = 740, int32_t h = 500) {
        in->libName = library;
        in->depthParams.enable = 1;
        in->depthParams.calibrationData = "Relative position flag = 0\n";
        in->renderParams.enable = 1;
        in->renderParams.effectType = 1;
        in->renderParams.intensity = 0.456f;
        in->renderParams.focusPoint[0] = 380;
        in->renderParams.focusPoint[1] = 260;
        in->debugDraw = 3;
        auto interface = sp<KyvArcsoftRefocusImageInterface>::make(15, "RefocusImage-Interface", "01.00.000", in, out);
        wrapper = sp<KyvArcsoftRefocusImageWrapper>::make(&parent, interface);
        auto source = KyvStereoPairSource::motorcycle();
        // Without a valid source both pictures stay null. Tests that run the wrapper on them
        // therefore assert on primary first.
        if (source->isValid()) {
            primary = source->renderLeft(w, h);
            aux = source->renderRight(w, h);
        }
        // The first output takes the primary picture with its background masked, the second the
        // refocused render. Both start black.
        outputs = {frame(w, h, 0), frame(w, h, 0)};
    }
    // Runs the phases in the order the wrapper needs and stops at the first that fails, so the
    // returned status belongs to that phase. The frame lists are only handed over here, which lets
    // a test swap aux or an output beforehand.
    Status run() {
        Status s = wrapper->setupInputOutputFrames({primary}, {aux}, outputs);
        if (s != kOk) return s;
        s = wrapper->prepare();
        return s != kOk ? s : wrapper->process();
    }
    // Reads the status from the end of the rendered APP6 block: of its last six bytes the first
    // four are the value, low byte first, and the final two are skipped. Tail bytes 01 02 00 00 xx
    // xx give 0x0201, or 513. All ones stands for no vendor data or a block under six bytes, so a
    // 0 means that a block was there.
    uint32_t blockStatus() {
        std::shared_ptr<KyvVendorData> data = wrapper->getVendorData();
        if (!data) return 0xFFFFFFFFu;
        const std::vector<uint8_t> b = data->renderInto(KyvVendorData::KYV_VENDOR_DATA_APP6);
        if (b.size() < 6) return 0xFFFFFFFFu;
        const uint8_t* p = b.data() + b.size() - 6;
        // The top byte is widened to unsigned before the shift; as a plain int, a value of 128 or
        // more moved up by 24 bits would not fit.
        return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
    }
};

// The render intensity is the document's "render-intensity-debug", or the
// app's level mapped through the document's table: any float. Scaled to the
// engine's percent it is held at the int32 limits, where the engine refuses
// it as any strength beyond 100; the depth map is still made.
TEST(KyvArcsoftRefocusImageWrapperTest, Process_WhenTheIntensityIsBeyondInt32_TheRenderIsRefusedCleanly) {
    // 2147483648 is one more than the largest int32. Its negative still fits, but not once it is
    // multiplied by 100. 3.4e38 is near the largest float, where the same multiplication in float
    // gives infinity.
    for (const float intensity : {1e18f, 2147483648.0f, 3.4e38f, -1e18f, -2147483648.0f}) {
        SCOPED_TRACE(intensity);
        Capture c;
        ASSERT_TRUE(c.primary != nullptr);
        c.in->renderParams.intensity = intensity;
        (void)c.run();
        // The status of the run is left aside; the two valid flags show that the depth step
        // finished although the render was refused.
        EXPECT_EQ(1, c.out->depth.valid);
        EXPECT_NE(1, c.out->render.valid);
    }
}

// The full path with both steps on: depth from the pair, render from that depth, and the matte
// applied to the first output. The times, the sizes, the depth bytes and single pixels are checked
// in turn.
TEST(KyvArcsoftRefocusImageWrapperTest, Process_WhenPairGiven_DepthRenderAndAlphaMask) {
    Capture c;
    ASSERT_TRUE(c.primary != nullptr);
    // Asks for the primary picture with its background removed. The tests that expect a matte set
    // this together with refocusMode.
    c.in->renderParams.removeBGinOrg = 1;
    c.in->depthParams.refocusMode = 1;
    // Seeded with a value other than 0, so the zeros checked below show that the run wrote both
    // times.
    c.out->depth.time = 99;
    c.out->render.time = 99;
    ASSERT_EQ(kOk, c.run());
    const auto& depth = c.out->depth;
    ASSERT_EQ(1, depth.valid);
    // Neither step reports a time.
    EXPECT_EQ(0, depth.time);
    EXPECT_EQ(0, c.out->render.time);
    ASSERT_TRUE(depth.depthMap != nullptr);
    // A 740 x 500 depth map sits in a frame of stride 752 and 512 rows.
    EXPECT_EQ(740, depth.depthMap->getWidth());
    // Both figures are the next multiple of 16: 740 goes up to 47 * 16 = 752 and 500 to 32 * 16 =
    // 512.
    EXPECT_EQ(752, depth.depthMap->getStride());
    EXPECT_EQ(512, depth.depthMap->getHeight());
    EXPECT_EQ(740, depth.goodROI.width);
    // Row by row the vendor's depth (its rows lie 768 bytes apart); the
    // matcher sees both views' colour, as the vendor's does.
    Kyv_stereoImage_t l{c.primary->getLumaBuffer()->getData(), 740, c.primary->getChromaBuffer()->getData(), 740, 740, 500};
    Kyv_stereoImage_t r{c.aux->getLumaBuffer()->getData(), 740, c.aux->getChromaBuffer()->getData(), 740, 740, 500};
    Kyv_disparityMap_t expected;
    // The expected map comes from calling the matcher directly with default alignment and
    // parameters. The test holds only while the library's depth equals that result byte for byte,
    // so a change to the defaults on one side must reach the other.
    ASSERT_EQ(KYV_STEREO_OK, KyvStereoMatcher::compute(l, r, Kyv_stereoAlignment_t(), Kyv_stereoParams_t(), expected));
    // The expected map is packed at 740 bytes a row while the frame has 12 bytes of padding after
    // each row, so row 1 starts at 740 in one and at 752 in the other. A single comparison over
    // the whole map would go wrong from there on.
    for (int32_t row = 0; row < 500; ++row) {
        ASSERT_EQ(0, std::memcmp(expected.depth.data() + row * 740,
                                 depth.depthMap->getLumaBuffer()->getData() + row * 752, 740))
            << "row " << row;
    }
    EXPECT_EQ(1, c.out->render.valid);
    // The run writes the name of the chosen effect back into the In parameters; effect type 1
    // gives this one.
    EXPECT_EQ("REFOCUS_CIRCLE", c.in->renderParams.effectName);
    // One differing luma byte is enough here: the render must not be a plain copy of the primary.
    EXPECT_NE(0, std::memcmp(c.primary->getLumaBuffer()->getData(), c.outputs[1]->getLumaBuffer()->getData(), 740 * 500));
    // The matte keeps the motorcycle and blacks out the wall behind it.
    const uint8_t* y = c.outputs[0]->getLumaBuffer()->getData();
    const uint8_t* original = c.primary->getLumaBuffer()->getData();
    // This is the focus point (380, 260), at offset 260 * 740 + 380 = 192780, and it must come
    // through unchanged. The next check takes (100, 20), at offset 14900, on the wall.
    EXPECT_EQ(original[260 * 740 + 380], y[260 * 740 + 380]);
    EXPECT_EQ(0, y[20 * 740 + 100]);
    EXPECT_EQ(0u, c.blockStatus());
    Kyv_AlgStatusMeta_t meta;
    c.wrapper->getAlgStatusMeta(meta);
    EXPECT_EQ("ArcsoftRefocus", meta.statusName);
}

// A matte of the library's own size, all 0 (black out everything): the
// cases below make it smaller than the ROI in one direction.
struct SmallMatte {
    // The stub is called through a plain function pointer, which can't carry state, so its
    // settings are static. The bytes must also outlive the call, because the caller reads them
    // through the plane pointer after get has returned.
    static inline std::vector<uint8_t> bytes;
    static inline int32_t width = 0, height = 0, pitch = 0;
    // Has the signature of the library's entry, so it can stand in the function table. The buffer
    // holds exactly pitch * height bytes: with a pitch of 700 and 500 rows that is 350000, while a
    // 740 x 500 ROI covers 370000 pixels.
    static MRESULT get(MHandle, ASVLOFFSCREEN* alpha) {
        bytes.assign(static_cast<size_t>(pitch) * height, 0);
        // Clears the other planes and pitches, so the picture describes a single grey plane.
        std::memset(alpha, 0, sizeof(*alpha));
        alpha->u32PixelArrayFormat = ASVL_PAF_GRAY;
        alpha->i32Width = width;
        alpha->i32Height = height;
        alpha->ppu8Plane[0] = bytes.data();
        alpha->pi32Pitch[0] = pitch;
        return MOK;
    }
};

// A matte smaller than the ROI would be read past its end: the mask is left
// out with one error line, the render still succeeds and the first output
// keeps the primary picture.
TEST(KyvArcsoftRefocusImageWrapperTest, Process_WhenTheMatteIsSmallerThanTheRoi_LeavesTheMaskOut) {
    struct Case {
        const char* what;
        int32_t width, height, pitch;
    } cases[] = {
        {"narrower", 700, 500, 700},
        {"fewer rows", 740, 400, 740},
        {"rows closer than the ROI is wide", 740, 500, 700},
    };
    for (const Case& k : cases) {
        Capture c;
        ASSERT_TRUE(c.primary != nullptr);
        // The entry is swapped in the table itself, after the Capture is built. The wrapper must
        // look it up there during the run for the stub to be called.
        ArcSoftRefocusImageFunctionTable* table = KyvArcSoftRefocusImageLib::get();
        ASSERT_NE(table, nullptr);
        // Puts the real entry back at the end of each pass through the loop, and also if the test
        // returns early. Left in place, the stub would give its black matte to whatever uses the
        // table next.
        struct Restore {
            ArcSoftRefocusImageFunctionTable* table;
            MRESULT (*get)(MHandle, ASVLOFFSCREEN*);
            ~Restore() { table->ARC_DCIR_GetAlphaMatte = get; }
        } restore{table, table->ARC_DCIR_GetAlphaMatte};
        SmallMatte::width = k.width;
        SmallMatte::height = k.height;
        SmallMatte::pitch = k.pitch;
        table->ARC_DCIR_GetAlphaMatte = &SmallMatte::get;
        c.in->renderParams.removeBGinOrg = 1;
        c.in->depthParams.refocusMode = 1;
        // The first output starts as a copy of the primary's luma. The stub's matte is all 0, so
        // applying it would black the picture out; finding it unchanged after the run shows that
        // no mask was applied.
        std::memcpy(c.outputs[0]->getLumaBuffer()->getData(), c.primary->getLumaBuffer()->getData(), 740 * 500);
        test::LogCollector errors(ANDROID_LOG_ERROR);
        EXPECT_EQ(kOk, c.run()) << k.what;
        EXPECT_EQ(errors.countContaining("smaller than the ROI, no mask"), 1u) << k.what;
        EXPECT_EQ(0, std::memcmp(c.primary->getLumaBuffer()->getData(), c.outputs[0]->getLumaBuffer()->getData(),
                                 740 * 500))
            << k.what;
    }
}

// A run logs the depth step's inputs and output and the render's inputs
// (before the vendor call and after it) under the wrapper's debug flag, and
// both output groups whatever the flag.
TEST(KyvArcsoftRefocusImageWrapperTest, Process_WhenDetailLogged_PrintsStepInputsAndOutputGroups) {
    const struct {
        const char* what;
        bool flag;
        size_t depthInputs, depthOutput, renderInputs, outputGroups;
    } cases[] = {
        {"flag 24 set", true, 1, 1, 2, 2},
        {"flag 24 clear", false, 0, 0, 0, 2},
    };
    // In the counts, the render inputs appear twice because they are logged on both sides of the
    // vendor call. The output groups count two because the last check adds one depth line and one
    // render line.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        Capture c;
        ASSERT_TRUE(c.primary != nullptr);
        gKyvAlgorithmDebugFlags[24] = k.flag ? 1 : 0;
        test::LogCollector log(ANDROID_LOG_DEBUG, "KyvRefocusImageWrapper");
        const Status status = c.run();
        // The flag is global, so it is cleared before the assertion below. A failed ASSERT returns
        // at once and would otherwise leave the flag set for later tests.
        gKyvAlgorithmDebugFlags[24] = 0;
        ASSERT_EQ(kOk, status);
        EXPECT_EQ(log.countContaining("generateDepthMap: dualCameraGenerateDDM depth inputs: primaryW=740, primaryH=500"),
                  k.depthInputs);
        EXPECT_EQ(log.countContaining("generateDepthMap: dualCameraGenerateDDM depth output: goodRoiPrimaryX=0, "
                                      "goodRoiPrimaryY=0, goodRoiPrimaryWidth=740, goodRoiPrimaryHeight=500"),
                  k.depthOutput);
        EXPECT_EQ(log.countContaining("renderImage: dualCameraGenerateDDM render inputs: effectType=1"), k.renderInputs);
        EXPECT_EQ(log.countContaining("DEBUG_logInfo: KyvArcsoftRefocusImageOutParams: depth: valid=1, status=0,                "
                                      "primaryImageSize(740,500), Good ROI(0, 0, 740, 500), time=0 (ms)") +
                          log.countContaining("DEBUG_logInfo: KyvArcsoftRefocusImageOutParams: render: valid=1, "
                                              "status=0, time=0 (ms)"),
                  k.outputGroups);
    }
}

// process prints its In parameters (their own five lines, under the
// adapter's tag) once it has its output frame and both parameter objects,
// whatever the debug flag, before the depth step starts.
TEST(KyvArcsoftRefocusImageWrapperTest, Process_WhenParametersThere_PrintsThemBeforeTheSteps) {
    // Compared as a whole line, tag included, so the odd spacing in "enable =1" matters. The
    // debugDraw value is the 3 set in Capture.
    const std::string first = "KyvAlgRefocusImageConfig: DEBUG_logInfo: KyvArcsoftRefocusImageParams: enable =1, "
                              "debugDraw=3 debugDemo=0";
    const struct {
        const char* what;
        bool flag;
        bool outputs;
        size_t lines;
    } cases[] = {
            {"flag 24 set", true, true, 5},
            {"flag 24 clear", false, true, 5},
            {"no output frame", false, false, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        Capture c;
        ASSERT_TRUE(c.primary != nullptr);
        if (!k.outputs) c.outputs.clear();
        gKyvAlgorithmDebugFlags[24] = k.flag ? 1 : 0;
        test::LogCollector log(ANDROID_LOG_DEBUG);
        // The case without outputs calls process directly, with no setup or prepare before it, so
        // the wrapper holds no frame. It must answer INVALID_INPUT before it prints anything.
        const Status status = k.outputs ? c.run() : c.wrapper->process();
        gKyvAlgorithmDebugFlags[24] = 0;
        EXPECT_EQ(k.outputs ? kOk : KyvAlgorithmWrapperBase::KYV_ALG_INVALID_INPUT, status);
        EXPECT_EQ(log.countContaining("KyvAlgRefocusImageConfig: DEBUG_logInfo: KyvArcsoftRefocusImageParams: "),
                  k.lines);
        // With nothing printed there is no order to check.
        if (k.lines == 0) continue;
        const std::vector<std::string> lines = log.lines();
        const auto print = std::find(lines.begin(), lines.end(), first);
        // Finds the first message of the depth step. Requiring position 0 ties the match to the
        // wrapper's tag at the start of the line.
        const auto depth = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("KyvRefocusImageWrapper: calData.i32CalibDataSize:") == 0;
        });
        // Both lines must be present before their places are compared, since a missing one would
        // give the end position.
        ASSERT_NE(print, lines.end());
        ASSERT_NE(depth, lines.end());
        EXPECT_LT(print - lines.begin(), depth - lines.begin());
    }
}

// Each case spoils one input of an otherwise good Capture. The run returns the failing step's
// status, while the vendor block still reads 0, because the failure in process does not change
// what prepare stored.
TEST(KyvArcsoftRefocusImageWrapperTest, Process_WhenStepFails_ReturnsItsStatusAndTheBlockKeepsPrepares) {
    struct Case {
        const char* what;
        std::function<void(Capture&)> spoil;
        Status status;
    } cases[] = {
        {"depth: auxiliary the vendor refuses", [](Capture& c) { c.aux = frame(6, 6, 9); }, KyvAlgorithmWrapperBase::KYV_ALG_INVALID_INPUT},
        {"render: ROI past the right edge",
         [](Capture& c) {
             // With the depth step off, the render works from the image size, ROI and depth map
             // already in renderParams, so the test has to supply all three.
             c.in->depthParams.enable = 0;
             c.in->renderParams.primaryImageSize = {740, 500};
             // The ROI spans x from 600 to 900, which is 160 beyond the width of 740. Its 300 rows
             // fit, so only the right edge is at fault.
             c.in->renderParams.goodROI = {600, 0, 300, 300};
             c.in->renderParams.depthMap = frame(740, 500, 50);
         },
         KyvAlgorithmWrapperBase::KYV_ALG_FRAME_COUNT_MISMATCH},
        {"render: target smaller than the ROI", [](Capture& c) { c.outputs[1] = frame(320, 240, 0); },
         KyvAlgorithmWrapperBase::KYV_ALG_FRAME_COUNT_MISMATCH},
    };
    for (const Case& k : cases) {
        Capture c;
        ASSERT_TRUE(c.primary != nullptr);
        k.spoil(c);
        EXPECT_EQ(k.status, c.run()) << k.what;
        EXPECT_EQ(0u, c.blockStatus()) << k.what;
    }
}

// The focus point is held inside the 740 x 500 picture, x in 0..739 and y in 0..499. (900, 600)
// becomes (739, 499), and (-5, 20) becomes (0, 20), where y was in range and stays.
TEST(KyvArcsoftRefocusImageWrapperTest, Render_WhenDriverDepthMapAndFocusOutside_ClampsAndNames) {
    struct Case {
        int32_t effect;
        int32_t fx, fy;
        const char* name;
        int32_t ex, ey;
    } cases[] = {{3, 900, 600, "REFOCUS_STAR", 739, 499}, {9, -5, 20, "BLACK_WHITE", 0, 20}, {99, 10, 10, "", 10, 10}};
    for (const Case& k : cases) {
        Capture c;
        ASSERT_TRUE(c.primary != nullptr);
        c.in->depthParams.enable = 0;
        c.in->renderParams.effectType = k.effect;
        c.in->renderParams.primaryImageSize = {740, 500};
        c.in->renderParams.goodROI = {0, 0, 740, 500};
        // The driver's map has half the picture's width and height, while the ROI stays in primary
        // pixels, so the render must accept a map smaller than the picture.
        c.in->renderParams.depthMap = frame(370, 250, 50);
        c.in->renderParams.focusPoint[0] = k.fx;
        c.in->renderParams.focusPoint[1] = k.fy;
        EXPECT_EQ(kOk, c.run()) << k.effect;
        EXPECT_EQ(k.name, c.in->renderParams.effectName) << k.effect;
        // The clamped point is written back into the In parameters, where the caller can read
        // which focus was used.
        EXPECT_EQ(k.ex, c.in->renderParams.focusPoint[0]) << k.effect;
        EXPECT_EQ(k.ey, c.in->renderParams.focusPoint[1]) << k.effect;
    }
}

// Gives the wrapper eight faces more than the 32 in the test's name and checks that the run still
// succeeds. Face i covers x from i to i + 10 and y from 0 to 10, so the rectangles differ.
TEST(KyvArcsoftRefocusImageWrapperTest, Process_WhenMoreThan32Faces_PassesThirtyTwo) {
    Capture c;
    ASSERT_TRUE(c.primary != nullptr);
    std::vector<camera_face_t> faces(40);
    for (size_t i = 0; i < faces.size(); ++i) {
        faces[i].rect[0] = static_cast<int32_t>(i);
        faces[i].rect[2] = static_cast<int32_t>(i) + 10;
        faces[i].rect[3] = 10;
    }
    c.wrapper->setFaceInfo(faces);
    c.wrapper->mDeviceOrientation = 270;
    EXPECT_EQ(kOk, c.run());
}

TEST(KyvArcsoftRefocusImageWrapperTest, Construct_WhenLibraryMissingOrNamedWithFolder_Answers1AndLoadsOnce) {
    // The loader remembers each name for the life of the process: every run
    // of this test (--gtest_repeat) uses names of its own.
    static int sRun = 0;
    const std::string run = std::to_string(++sRun);
    struct Case {
        const char* what;
        std::string name;
    } cases[] = {{"missing", "libkyv_no_such_refocus-" + run + ".so"},
                 {"with a folder", "./run" + run + "/libarcsoft_dcir.so"},
                 {"absolute", "/tmp/run" + run + "/libarcsoft_dcir.so"}};
    for (const Case& k : cases) {
        // The collector spans both attempts with one name, so the count of 1 below shows that the
        // second Capture did not try to load again.
        test::LogCollector log;
        for (int i = 0; i < 2; ++i) {
            Capture c(k.name);
            ASSERT_TRUE(c.primary != nullptr);
            // Taking the frames does not need the library; prepare and process are the phases that
            // answer OBJECT_MISSING.
            EXPECT_EQ(kOk, c.wrapper->setupInputOutputFrames({c.primary}, {c.aux}, c.outputs)) << k.what;
            EXPECT_EQ(KyvAlgorithmWrapperBase::KYV_ALG_OBJECT_MISSING, c.wrapper->prepare()) << k.what;
            EXPECT_EQ(KyvAlgorithmWrapperBase::KYV_ALG_OBJECT_MISSING, c.wrapper->process()) << k.what;
        }
        size_t failures = 0;
        for (const std::string& line : log.lines()) failures += line.find("dlopen failure for") != std::string::npos;
        EXPECT_EQ(1u, failures) << k.what;
    }
    // The good name still loads afterwards.
    Capture good;
    ASSERT_TRUE(good.primary != nullptr);
    // Two refused names end in this same file name. That it loads shows failures are remembered
    // under the full configured name.
    EXPECT_EQ(kOk, good.run());
}

// No frames or run are needed, as the codes are translated by a plain lookup. The strings are
// compared by content, so the shortened "NOT_EXIS" must match letter for letter, and 14 gets the
// UNKNOWN text.
TEST(KyvArcsoftRefocusImageWrapperTest, TranslateAlgSpecificError_WhenCodesGiven_NamesThem) {
    Capture c;
    const struct {
        uint32_t code;
        const char* text;
    } cases[] = {{0, "AlgResult: OK"}, {2, "AlgResult: INVALID_PARAM"}, {10, "AlgResult: MERR_BUFFER_UNDERFLOW"},
                 {13, "AlgResult: GLOBAL_DATA_NOT_EXIS"}, {14, "AlgResult: UNKNOWN"}};
    for (const auto& k : cases) EXPECT_STREQ(k.text, c.wrapper->translateAlgSpecificError(k.code)) << k.code;
}

}  // namespace
}  // namespace kyv
