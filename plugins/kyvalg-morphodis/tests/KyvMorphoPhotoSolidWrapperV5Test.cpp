// Tests of the stabiliser plug-in's wrapper: a merge with faulty frames, the row checks, the vendor block and cancellation.
#include "KyvMorphoPhotoSolidWrapperV5.h"

#include <gtest/gtest.h>
#include <dlfcn.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ImagingTestUtils.h"
#include "KyvLogCollector.h"
#include "KyvMorphoDisExports.h"
#include "KyvRecordingParent.h"
#include "KyvTestBurst.h"
#include "KyvVendorData.h"
#include "android/log.h"
#include "morpho_image_stabilizer5.h"

// Three of the engine's setters, seen on their way to the engine: each call
// is counted, then passed to the engine's own function.
namespace {
// Drives the wrapper through frame setup, prepare and process, then checks statuses, log lines and
// the vendor block. The fixture builds a fresh wrapper around the given settings, and synthetic
// chart frames serve as its input. Three engine setters are defined here under the engine's names;
// they append to this shared list before passing the call on, so a test can see how far prepare
// came. The list outlives a single test, so a test that compares it must clear it just before
// prepare. Process needs a successful prepare before it, and a cancelled run needs a new one.
std::vector<std::string> gSetterCalls;

// Args is deduced from the call and also forms the engine function's pointer type, so the
// arguments must have exactly the types of the engine's signature.
template <typename... Args>
int32_t forward(const char* name, morpho_ImageStabilizer5* context, Args... args) {
    // Recording comes before the call, so a setter whose value the engine refuses still appears in
    // the list.
    gSetterCalls.emplace_back(name);
    using Setter = int32_t (*)(morpho_ImageStabilizer5*, Args...);
    // RTLD_NEXT searches the objects loaded after this one. A plain lookup of the same name could
    // find the function in this file again and recurse without end. When nothing is found, the
    // caller gets -1.
    auto engine = reinterpret_cast<Setter>(dlsym(RTLD_NEXT, name));
    return engine != nullptr ? engine(context, args...) : -1;
}
}  // namespace

// C linkage keeps the symbol name unmangled, so it equals the engine's. The string passed on must
// repeat that name letter for letter, as dlsym looks it up.
extern "C" int32_t morpho_ImageStabilizer5_setSharpnessEnhanceLevel(morpho_ImageStabilizer5* context, int32_t value) {
    return forward("morpho_ImageStabilizer5_setSharpnessEnhanceLevel", context, value);
}
extern "C" int32_t morpho_ImageStabilizer5_setGain(morpho_ImageStabilizer5* context, int32_t value) {
    return forward("morpho_ImageStabilizer5_setGain", context, value);
}
// The value passes through unchanged, so a gamma of 5000 is judged by the engine and not here.
extern "C" int32_t morpho_ImageStabilizer5_setGamma(morpho_ImageStabilizer5* context, int32_t value) {
    return forward("morpho_ImageStabilizer5_setGamma", context, value);
}

namespace kyv {
namespace {

// Both sides are even, as NV12 halves the chroma in each direction: 640 x 480 gives 307200 luma
// bytes and 153600 chroma bytes.
constexpr int kWidth = 640;
constexpr int kHeight = 480;
// Serves twice: as the tag the log collector filters by and as the start of the expected message
// text.
constexpr const char* kWrapperTag = "Kyv_PS_Wrapper_v5";

// Version-5 settings with one row per num-frames given (lux-in 10, 20, ...).
std::shared_ptr<Kyv_DISConfig_Vndr2_ver5_t> settingsWith(const std::vector<int32_t>& frames) {
    auto record = std::make_shared<Kyv_DISConfig_Vndr2_ver5_t>();
    record->enable = true;
    record->threadCount = 2;
    record->affinityMask = 0xF0;
    // The index is not checked against the table, so the list must not hold more entries than a
    // level has rows. Rows after the list stay as constructed.
    for (size_t r = 0; r < frames.size(); ++r) {
        auto& row = record->rows[0][r];
        row.enable = true;
        row.luxIn = 10.0f * static_cast<float>(r + 1);
        row.numFrames = frames[r];
        row.sharpnessScale1 = 1.0f;
        row.sharpnessScale2 = 1.0f;
    }
    return record;
}

// A frame of the chart at a shift (NV12), or a structureless grey one.
sp<KyvPixelFrameData> chartFrame(int dx, int dy, double gain, uint32_t seed, bool flat = false) {
    // A flat frame is rendered with gain 0, which removes the chart.
    const burst_test::BurstFrame f = burst_test::renderChart(kWidth, kHeight, dx, dy, flat ? 0.0 : gain, 8.0, seed);
    sp<KyvPixelFrameData> frame = imaging_test::makeFrame(2, kWidth, kHeight);
    uint8_t* y = imaging_test::lumaOf(frame);
    // The sum is an int, so the limit applies before narrowing: 0 becomes 128, and 200 + 128 = 328
    // becomes 255 instead of wrapping to 72. Writing by plain index needs a luma plane without
    // padding between rows.
    for (size_t i = 0; i < f.luma.size(); ++i) y[i] = flat ? static_cast<uint8_t>(std::min(255, f.luma[i] + 128)) : f.luma[i];
    std::memcpy(imaging_test::chromaOf(frame), f.chroma.data(), f.chroma.size());
    return frame;
}

// Holds one wrapper with its parameters and output frame. Tests read results from the shared out
// object and set some of the wrapper's fields directly.
class PhotoSolidWrapperTest : public ::testing::Test {
protected:
    // May be called several times in a test; each call replaces the parameters, the interface and
    // the wrapper, so no state of an earlier case is carried over in them.
    void make(const std::shared_ptr<const Kyv_DISConfig_Vndr2_t>& config) {
        in = sp<KyvPhotoSolidInParams>::make();
        out = sp<KyvPhotoSolidOutParams>::make();
        in->mConfig = config;
        interface = sp<KyvPhotoSolidInterface>::make(2, "KyvMorphoPhotoSolidInterface", "00.00.000", in, out);
        // The local pointer keeps the new object alive until the member has taken its own
        // reference. The cast below is unchecked and relies on the factory building the version-5
        // class.
        sp<KyvAlgorithmWrapperBase> made = makeKyvMorphoPhotoSolidWrapper(&parent, &interface);
        wrapper = static_cast<KyvMorphoPhotoSolidWrapperV5*>(made.get());
    }
    // Gives the run a new NV12 output of the inputs' size and returns the status, so that callers
    // can assert it.
    KyvAlgorithmWrapperBase::Kyv_algStatus_t setup(const std::vector<sp<KyvPixelFrameData>>& inputs) {
        output = imaging_test::makeFrame(2, kWidth, kHeight);
        return wrapper->setupInputOutputFrames(inputs, {}, {output});
    }

    // Declared before the wrapper, and so destroyed after the fixture has let go of the wrapper,
    // which was given this object's address.
    test::RecordingParent parent;
    sp<KyvPhotoSolidInParams> in;
    sp<KyvPhotoSolidOutParams> out;
    sp<KyvPhotoSolidInterface> interface;
    sp<KyvMorphoPhotoSolidWrapperV5> wrapper;
    sp<KyvPixelFrameData> output;
};

TEST_F(PhotoSolidWrapperTest, Process_WhenTwoOfEightFramesAreRefused_MergesSixAndKeepsTheLastStatus) {
    make(settingsWith({8}));
    ASSERT_NE(wrapper, nullptr);
    EXPECT_STREQ(wrapper->mName.c_str(), "KyvLowLightFrameStack");
    // Frame 0 is unshifted and the others move by at most 6 pixels in either direction.
    const int shifts[][2] = {{0, 0}, {5, -3}, {-6, 2}, {3, 6}, {-4, -5}, {6, 4}, {-2, -6}, {1, 3}};
    std::vector<sp<KyvPixelFrameData>> frames;
    for (int i = 0; i < 8; ++i) {
        // Frame 2 half as bright (mostly unlike), frame 6 without structure (does not align).
        frames.push_back(chartFrame(shifts[i][0], shifts[i][1], i == 2 ? 0.5 : 1.0, 700 + i, i == 6));
    }
    ASSERT_EQ(setup(frames), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
    // This value is expected back in the block's lux field further down.
    wrapper->mLux = 25.0f;
    ASSERT_EQ(wrapper->prepare(), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
    ASSERT_EQ(wrapper->process(), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
    // Eight frames less the two spoiled ones, 2 and 6. Process still reports success, so refused
    // frames alone do not fail a run.
    EXPECT_EQ(out->mergedFrames, 6);
    // Code 1 is the INVALID_MOTION text checked below. It fits frame 6, the later of the two
    // refused frames, whose status is the one that remains.
    EXPECT_EQ(wrapper->mAlgStatusMeta.algStatus, 1);
    // Frames used, then frames given: the status segment reads "6/8".
    EXPECT_EQ(wrapper->mAlgStatusMeta.inputFramesGiven, 6);
    EXPECT_EQ(wrapper->mAlgStatusMeta.inputFramesRequired, 8);
    EXPECT_STREQ(wrapper->translateAlgSpecificStatus(1), "Merge: INVALID_MOTION");
    // A refused frame must not be reported as the sharpest, though it was among the inputs.
    EXPECT_NE(out->sharpestIndex, 2);
    EXPECT_NE(out->sharpestIndex, 6);
    EXPECT_STREQ(out->vendorVersion, morpho_ImageStabilizer5_getVersion());

    // The block of the run: 139 bytes under its id, the settings read back.
    const std::shared_ptr<KyvVendorData> data = wrapper->getVendorData();
    ASSERT_NE(data, nullptr);
    const auto& block = wrapper->getMetablock();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->getId(), 0x08001210u);
    // Asserted, not just expected, because the copy below reads sizeof(image) bytes and a shorter
    // block would be read past its end.
    ASSERT_EQ(block->getSize(), 139u);
    METABLOCK_MORPHO_PS_CONFIG_V5 image{};
    std::memcpy(&image, block->getData(), sizeof(image));
    // The length is capped at 50, so a version text that fills the field without a terminating
    // zero still ends there.
    EXPECT_STREQ(std::string(image.version, strnlen(image.version, 50)).c_str(), morpho_ImageStabilizer5_getVersion());
    // The block is packed: its fields are read as values (unary +), never bound by reference.
    EXPECT_EQ(+image.lux, 25.0f);
    EXPECT_EQ(+image.numFrames, 8);
    EXPECT_EQ(+image.mergedFrames, 6);
    EXPECT_EQ(+image.threadCount, 2);
    EXPECT_EQ(+image.affinityMask, 0xF0);
    EXPECT_EQ(+image.autoScaling, 1);
    EXPECT_EQ(+image.sharpnessScale1, 1.0f);
    // The run's own status stays 0 although two frames were refused; those show in algStatus and
    // in the merged count.
    EXPECT_EQ(+image.runStatus, 0);
}

// A row chosen outside the record is refused before any engine call.
TEST_F(PhotoSolidWrapperTest, Prepare_WhenTheChosenRowIsOutsideTheSettings_Refuses) {
    // The settings have one level of ten rows, so profile 1 and row 10 are the first values past
    // the end, and 255 is the largest a uint8_t can hold.
    struct Case {
        uint8_t profile;
        uint8_t row;
    } cases[] = {{1, 0}, {0, 10}, {0, 255}};
    for (const Case& c : cases) {
        // One required frame and one given frame keep the frame count from being the reason for
        // the refusal.
        make(settingsWith({1}));
        ASSERT_EQ(setup({chartFrame(0, 0, 1.0, 1)}), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
        wrapper->mProfileIndex = c.profile;
        wrapper->mDynamicIndex = c.row;
        test::LogCollector log(ANDROID_LOG_ERROR, kWrapperTag);
        EXPECT_EQ(wrapper->prepare(), KyvAlgorithmWrapperBase::KYV_ALG_INVALID_INPUT);
        // to_string promotes the uint8_t to int, so row 10 appears as the digits "10" and not as a
        // character.
        EXPECT_EQ(log.count(std::string(kWrapperTag) + ": prepare: no tuning row at profile " +
                            std::to_string(c.profile) + ", row " + std::to_string(c.row)),
                  1u);
    }
}

TEST_F(PhotoSolidWrapperTest, Prepare_WhenFramesOrSettingsMissing_Refuses) {
    make(settingsWith({4}));
    ASSERT_EQ(setup({chartFrame(0, 0, 1.0, 1), chartFrame(0, 0, 1.0, 2)}), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
    // This collector also spans the second half of the test, where the missing block must add its
    // own line.
    test::LogCollector log(ANDROID_LOG_ERROR, kWrapperTag);
    EXPECT_EQ(wrapper->prepare(), KyvAlgorithmWrapperBase::KYV_ALG_INVALID_INPUT);
    EXPECT_EQ(log.count(std::string(kWrapperTag) + ": prepare Not enough input frames, only 2 frames, require 4 frames"),
              1u);
    // A configuration without version-5 settings.
    make(std::make_shared<Kyv_DISConfig_Vndr2_t>());
    ASSERT_EQ(setup({chartFrame(0, 0, 1.0, 1)}), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
    EXPECT_EQ(wrapper->prepare(), KyvAlgorithmWrapperBase::KYV_ALG_INVALID_INPUT);
    // Nothing merged yet: no block.
    EXPECT_EQ(wrapper->getVendorData(), nullptr);
    EXPECT_EQ(log.count(std::string(kWrapperTag) + ": getVendorData: mMetablock is null"), 1u);
}

// Every colour space with a Morpho format name reaches the engine, which
// answers for the ones it cannot merge; only a colour space without a name is
// refused by the wrapper itself.
TEST_F(PhotoSolidWrapperTest, Prepare_WhenTheFramesAreNotSemiPlanar_TheEngineOrTheWrapperRefuses) {
    struct Case {
        const char* what;
        int32_t colorSpace;
        const char* message;
    } cases[] = {
            {"planar I420: named, refused by the engine's size", KYV_COLOR_SPACE_I420,
             ": configure The size of morpho scratch buffer doesn't make sense"},
            {"no Morpho name: luma only", KYV_COLOR_SPACE_Y8, ": configure: no engine format for colour space 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        make(settingsWith({1}));
        // Called directly because the fixture's helper makes an NV12 output, while here input and
        // output must share the case's colour space.
        ASSERT_EQ(wrapper->setupInputOutputFrames({imaging_test::makeFrame(c.colorSpace, kWidth, kHeight)}, {},
                                                  {imaging_test::makeFrame(c.colorSpace, kWidth, kHeight)}),
                  KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
        test::LogCollector log(ANDROID_LOG_ERROR, kWrapperTag);
        EXPECT_EQ(wrapper->prepare(), KyvAlgorithmWrapperBase::KYV_ALG_INVALID_INPUT);
        EXPECT_EQ(log.count(std::string(kWrapperTag) + c.message), 1u);
        // Both refusals come from the configure step, so the message about initializing must not
        // appear.
        EXPECT_EQ(log.countContaining("Error initializing module"), 0u);
    }
}

// Needs a wrapper but no prepared engine. Code 7 stands for a value without a text of its own,
// which gives "N/A".
TEST_F(PhotoSolidWrapperTest, TranslateAlgSpecificError_WhenEngineCodes_GivesTheMorphoResultTexts) {
    make(settingsWith({4}));
    EXPECT_STREQ(wrapper->translateAlgSpecificError(0), "AlgResult: OK");
    EXPECT_STREQ(wrapper->translateAlgSpecificError(0x20000), "AlgResult: CANCELED");
    EXPECT_STREQ(wrapper->translateAlgSpecificError(0x80000001u), "AlgResult: PARAM");
    EXPECT_STREQ(wrapper->translateAlgSpecificError(7), "AlgResult: N/A");
}

TEST_F(PhotoSolidWrapperTest, Prepare_WhenTheEngineRefusesASetting_StopsThereWithItsMessage) {
    const std::string sharpness = "morpho_ImageStabilizer5_setSharpnessEnhanceLevel";
    const std::string gain = "morpho_ImageStabilizer5_setGain";
    const std::string gamma = "morpho_ImageStabilizer5_setGamma";
    struct Case {
        const char* what;
        // A plain function pointer is enough, since the lambdas below capture nothing.
        void (*spoil)(Kyv_DISConfig_Vndr2_ver5_t::Kyv_DISConfig_Ver5_Dynamic_t&);
        const char* message;
        // The counted setters expected before prepare stops. Together the cases show the order
        // texture, sharpness, saturation, gain, gamma: a refused saturation leaves just sharpness
        // in the list, while a refused gamma is itself counted.
        std::vector<std::string> calls;
    } cases[] = {
            {"texture level out of range", [](auto& row) { row.texPreserveLvl = 200; },
             "setTexturePreservationLevel", {}},
            {"saturation out of range", [](auto& row) { row.saturation = 500; }, "saturation", {sharpness}},
            {"gamma out of range", [](auto& row) { row.gamma = 5000; }, "gamma", {sharpness, gain, gamma}},
            {"texture and gamma out of range",
             [](auto& row) {
                 // With two bad values, the one applied first must be reported and the second must
                 // not be reached.
                 row.texPreserveLvl = -1;
                 row.gamma = 5000;
             },
             "setTexturePreservationLevel", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto settings = settingsWith({1});
        c.spoil(settings->rows[0][0]);
        make(settings);
        ASSERT_EQ(setup({chartFrame(0, 0, 1.0, 1)}), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
        test::LogCollector log(ANDROID_LOG_ERROR, kWrapperTag);
        // Drops the calls of earlier cases and tests, so that the comparison sees this prepare
        // alone.
        gSetterCalls.clear();
        EXPECT_EQ(wrapper->prepare(), KyvAlgorithmWrapperBase::KYV_ALG_INVALID_INPUT);
        EXPECT_EQ(gSetterCalls, c.calls);
        // The first count rules out a second error line; the next one checks that the single line
        // names the right setting.
        EXPECT_EQ(log.countContaining(": prepare: Error "), 1u);
        EXPECT_EQ(log.countContaining(std::string(": prepare: Error ") + c.message + ", "), 1u);
        // The status record keeps the engine's refusal: the picture's status
        // note names it instead of reading as a success.
        Kyv_AlgStatusMeta_t status;
        ASSERT_TRUE(wrapper->getAlgStatusMeta(status));
        EXPECT_EQ(status.lastVendorResult, MORPHO_IMAGE_STABILIZER_ERROR_PARAM);
        EXPECT_STREQ(wrapper->translateAlgSpecificError(status.lastVendorResult), "AlgResult: PARAM");
    }
    // A row the engine takes: every setting reaches it once.
    make(settingsWith({1}));
    ASSERT_EQ(setup({chartFrame(0, 0, 1.0, 1)}), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
    gSetterCalls.clear();
    EXPECT_EQ(wrapper->prepare(), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
    // Comparing the whole list checks order and number together: a repeated or missing call would
    // fail.
    EXPECT_EQ(gSetterCalls, (std::vector<std::string>{sharpness, gain, gamma}));
    Kyv_AlgStatusMeta_t status;
    ASSERT_TRUE(wrapper->getAlgStatusMeta(status));
    EXPECT_EQ(status.lastVendorResult, 0);
}

// Cancels through the parent. The request is seen by process on a prepared engine and then by
// prepare as well.
TEST_F(PhotoSolidWrapperTest, PrepareAndProcess_WhenCanceled_Answer3) {
    make(settingsWith({1}));
    ASSERT_EQ(setup({chartFrame(0, 0, 1.0, 1)}), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
    ASSERT_EQ(wrapper->prepare(), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
    parent.setCanceled(true);
    EXPECT_EQ(wrapper->process(), KyvAlgorithmWrapperBase::KYV_ALG_CANCELLED);
    EXPECT_EQ(wrapper->prepare(), KyvAlgorithmWrapperBase::KYV_ALG_CANCELLED);
    // Process without a prepared engine.
    parent.setCanceled(false);
    // Clearing the parent's flag does not bring the engine back, so process now fails for want of
    // an engine and not because of the cancellation.
    EXPECT_EQ(wrapper->process(), KyvAlgorithmWrapperBase::KYV_ALG_INVALID_INPUT);
}

// A cancel request met at the start of the engine's work ends the run with 3
// and releases the engine, without the cancellation line of the polls.
TEST_F(PhotoSolidWrapperTest, Process_WhenACancelRequestIsPending_Answers3AndReleasesTheEngine) {
    make(settingsWith({1}));
    ASSERT_EQ(setup({chartFrame(0, 0, 1.0, 1)}), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
    ASSERT_EQ(wrapper->prepare(), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
    // Here the request goes to the wrapper itself while the parent stays uncancelled, unlike in
    // the test above.
    wrapper->cancelAsync(false);
    // Collecting from debug level up makes the zero count below meaningful, as a line below error
    // level would be caught too.
    test::LogCollector log(ANDROID_LOG_DEBUG, kWrapperTag);

    EXPECT_EQ(wrapper->process(), KyvAlgorithmWrapperBase::KYV_ALG_CANCELLED);

    EXPECT_EQ(log.countContaining("algorithm canceled"), 0u);
    EXPECT_EQ(wrapper->process(), KyvAlgorithmWrapperBase::KYV_ALG_INVALID_INPUT);  // no engine left
    EXPECT_EQ(log.count(std::string(kWrapperTag) + ": process: Instance nullptr"), 1u);
}

}  // namespace
}  // namespace kyv
