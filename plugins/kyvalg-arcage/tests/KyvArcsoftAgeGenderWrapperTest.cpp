// Tests of the age/gender wrapper: five of seven faces, orientation codes of the roll angle, unanswered faces, the frame's chroma order, the engine's life over frame sizes.
#include "KyvArcsoftAgeGenderWrapper.h"

#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ArcSoftAgeGenderPreview.h"
#include "KyvLogCollector.h"
#include "KyvTestFrames.h"
#include "KyvTestPng.h"
#include "android/log.h"

namespace kyv {
namespace {

// Makes a box 10 pixels wide and 10 high, with its top at 4. Tests with several faces vary left to
// tell them apart.
camera_face_t face(int32_t left, int32_t roll, int32_t smile) {
    camera_face_t f;
    f.rect[0] = left;
    f.rect[1] = 4;
    f.rect[2] = left + 10;
    f.rect[3] = 14;
    f.roll_dir = roll;
    f.smile_degree = smile;
    return f;
}

// A stand-in estimator library: counts engine set-ups and releases, answers
// face 0 with age 30 and gender 1 and leaves the others unanswered, or fails.
struct FakeLibrary {
    // The function tables hold plain function pointers with no room for an object, so the state is
    // static. It therefore outlives a test, and each test that uses the library calls reset first.
    static inline int inits = 0;
    static inline int uninits = 0;
    static inline bool fail = false;
    // The answer hands out the addresses of these arrays, so they must outlive the call. Each has
    // one entry, which is why estimate never reports more than one result.
    static inline int32_t ages[1] = {30};
    static inline int32_t genders[1] = {1};
    // Only its address is used, as an engine handle that is not null.
    static inline int engine = 0;

    static void reset() {
        inits = 0;
        uninits = 0;
        fail = false;
    }
    static MRESULT init(MHandle, MHandle* handle, void*) {
        ++inits;
        *handle = &engine;
        return MOK;
    }
    static MRESULT uninit(MHandle, MHandle* handle) {
        ++uninits;
        *handle = nullptr;
        return MOK;
    }
    // A failure returns before result is touched, so the wrapper's null arrays and zero count stay
    // in place. Otherwise one face is answered however many are passed, which leaves the rest of a
    // longer list unanswered.
    static MRESULT estimate(MHandle, MHandle, const ASVLOFFSCREEN*, const ASAE_FACEINPUT* faces,
                            ASAE_AGEGENDERRESULT* result, void*, void*) {
        if (fail) return MERR_UNKNOWN;
        result->ages = ages;
        result->genders = genders;
        result->resultCount = faces->faceCount > 0 ? 1 : 0;
        return MOK;
    }
    // Hands out real heap memory of the full pool size, to be freed by release.
    static void* alloc(MHandle, int64_t size) { return std::malloc(static_cast<size_t>(size)); }
    static void release(MHandle, void* memory) { std::free(memory); }
    // The block itself serves as the manager. It is non-null whenever the allocation succeeded,
    // and destroyManager must not free it, because release does so afterwards.
    static MHandle createManager(void* block, int64_t) { return block; }
    static void destroyManager(MHandle) {}

    // The tables are function-local statics since the estimator keeps their addresses until its
    // engine is released. The initialisers follow the field order of the struct: set-up, release,
    // estimation.
    static ArcSoftAgeGenderPreview::Tables tables() {
        static const ArcSoftAgeGenderPreviewFunctionTable ageGender{&init, &uninit, &estimate};
        static const ArcSoftCommonFunctionTable common{&alloc, &release, &createManager, &destroyManager};
        return {&ageGender, &common};
    }
};

// kNone gives null tables, so init returns 12 and no engine exists; kFake uses the counting
// functions above; kOurs loads the process-wide libraries.
enum class Library { kNone, kFake, kOurs };

// Builds a wrapper with its In and Out parameters and keeps both, so a test can add faces after
// construction and read the estimate after run.
struct Rig {
    explicit Rig(Library library = Library::kOurs, int32_t beautyMode = KyvArcsoftAgeGenderWrapper::kBeautyModeAuto) {
        auto config = std::make_shared<Kyv_BeautyShotConfig_Vndr3_t>(KYV_ALGO_AGE_GENDER);
        config->beautyParams.mode.store(beautyMode);
        in = sp<KyvArcsoftAgeGenderInParams>::make();
        // Must be set before the wrapper is made: its constructor copies the configuration pointer
        // once, and a null one would make every run look as if beauty were not on Auto.
        in->mConfig = config;
        out = sp<KyvArcsoftAgeGenderOutParams>::make();
        auto interface = sp<KyvArcsoftAgeGenderInterface>::make(KYV_ALGO_AGE_GENDER, "ArcsoftAgeGenderConfig",
                                                                "01.00.000", in, out);
        std::unique_ptr<ArcSoftAgeGenderPreview> estimator;
        switch (library) {
            case Library::kNone:
                // Answers with null tables and calls no loader, so no loader can log a line.
                estimator = std::make_unique<ArcSoftAgeGenderPreview>([] { return ArcSoftAgeGenderPreview::Tables{}; });
                break;
            case Library::kFake:
                estimator = std::make_unique<ArcSoftAgeGenderPreview>(&FakeLibrary::tables);
                break;
            case Library::kOurs:
                estimator = std::make_unique<ArcSoftAgeGenderPreview>();
                break;
        }
        wrapper = sp<KyvArcsoftAgeGenderWrapper>::make(nullptr, interface, std::move(estimator));
    }
    int32_t run(int32_t width = 64, int32_t height = 48) { return run(test::makeFlatFrame(120, width, height)); }
    // Empties the input list first, because process accepts exactly one frame and a second run
    // would otherwise bring two. A refusal by prepare is returned as it is, and process is then
    // not called.
    int32_t run(const sp<KyvPixelFrameData>& frame) {
        wrapper->clearInputFrames();
        wrapper->mInputFrames.push_back(frame);
        const int32_t prepared = wrapper->prepare();
        if (prepared != 0) return prepared;
        return wrapper->process();
    }
    sp<KyvArcsoftAgeGenderInParams> in;
    sp<KyvArcsoftAgeGenderOutParams> out;
    sp<KyvArcsoftAgeGenderWrapper> wrapper;
};

// The frame-count refusal is the wrapper's own line.
TEST(KyvArcsoftAgeGenderWrapperTest, SetupInputOutputFrames_WhenTheInputIsMissing_LogsUnderTheWrappersTag) {
    Rig rig;
    test::LogCollector log(ANDROID_LOG_ERROR);
    // No input frame is given where the constructor asked for one, hence the 0/1 in the expected
    // line. The tag in front is the one the constructor passed to setLogTag.
    EXPECT_EQ(rig.wrapper->setupInputOutputFrames({}, {}, {}), KyvAlgorithmWrapperBase::KYV_ALG_FRAME_COUNT_MISMATCH);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"KyvArcsoftAgeGenderWrapper: setupInputOutputFrames: "
                                                    "insufficient input frames (0/1) for algorithm: "
                                                    "Kyv_AgeGender_Wrapper"});
}

TEST(KyvArcsoftAgeGenderWrapperTest, AgeGender_WithoutTheLibraries_RunsWithoutLinesOfItsOwn) {
    Rig rig(Library::kNone);
    rig.in->mFaces = {face(0, 0, 40)};
    test::LogCollector log(ANDROID_LOG_WARN);
    // The run succeeds although init returns 12 and detectAGender 2, since process passes neither
    // code on.
    EXPECT_EQ(rig.run(), 0);
    EXPECT_EQ(rig.out->mAgeGender.count, 1);
    EXPECT_TRUE(log.lines().empty());
}

TEST(KyvArcsoftAgeGenderWrapperTest, AgeGender_RollAngleToOrientationCode) {
    struct Case {
        int32_t roll;
        int32_t code;
    };
    // The pairs 45 and 46, and 135 and 136, stand on either side of the two limits. The int32
    // minimum has the magnitude 2147483648, one more than an int32 can hold, so it checks the
    // 64-bit step.
    const Case cases[] = {{0, 1},   {45, 1},  {-45, 1},  {46, 3},   {-46, 2}, {135, 3}, {-135, 2}, {136, 4}, {-180, 4},
                          {std::numeric_limits<int32_t>::min(), 4}, {std::numeric_limits<int32_t>::max(), 4}};
    for (const Case& c : cases) EXPECT_EQ(KyvArcsoftAgeGenderWrapper::orientationCode(c.roll), c.code) << c.roll;
}

// Our estimation library answers faces under 32 pixels "not determined": each
// 10-pixel face of the first five comes back so, with its orientation and
// smile degree.
TEST(KyvArcsoftAgeGenderWrapperTest, AgeGender_SevenFaces_FiveEstimatedAsNotDetermined) {
    Rig rig;
    const int32_t rolls[7] = {45, 46, -46, 135, 136, -135, 0};
    // The smile degrees run from 10 to 16, so a face that landed in the wrong slot would show. The
    // last two faces, with rolls -135 and 0, lie beyond the limit of five.
    for (int32_t i = 0; i < 7; ++i) rig.in->mFaces.push_back(face(i * 8, rolls[i], 10 + i));
    ASSERT_EQ(rig.run(), 0);
    const Kyv_age_gender_t& estimate = rig.out->mAgeGender;
    EXPECT_EQ(rig.out->mValid, 1);
    EXPECT_EQ(estimate.count, 5);
    // The codes of the rolls 45, 46, -46, 135 and 136, in that order.
    const int32_t codes[5] = {1, 3, 2, 3, 4};
    for (int32_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(estimate.orientation[i], codes[i]);
        EXPECT_EQ(estimate.smileDegree[i], 10 + i);
        EXPECT_EQ(estimate.age[i], 0);
        // The -1 comes from the library. A face with no answer at all would hold 0, so this also
        // shows that the library was reached.
        EXPECT_EQ(estimate.gender[i], -1);
    }
}

// The camera's roll may be any int32: at either limit the face is upside
// down, in the record the estimate carries too.
TEST(KyvArcsoftAgeGenderWrapperTest, AgeGender_WhenTheRollLiesAtAnInt32Limit_GivesOrientationCode4) {
    Rig rig;
    rig.in->mFaces = {face(0, std::numeric_limits<int32_t>::min(), 10), face(8, std::numeric_limits<int32_t>::max(), 20),
                      face(16, -136, 30)};
    ASSERT_EQ(rig.run(), 0);
    const Kyv_age_gender_t& estimate = rig.out->mAgeGender;
    EXPECT_EQ(estimate.count, 3);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(estimate.orientation[i], 4) << i;
}

// A face the estimator gave no answer for keeps age 0 and gender 0 (the
// beauty plug-in takes a face of decade 0 to its fallback row whatever the
// gender).
TEST(KyvArcsoftAgeGenderWrapperTest, AgeGender_UnansweredFacesKeepZeroAgeAndGender) {
    struct Case {
        const char* label;
        Library library;
        bool fail;
        int32_t firstAge;
        int32_t firstGender;
    };
    // Three ways to an unanswered face: no engine, an estimation that returns an error, and an
    // answer shorter than the face list.
    const Case cases[] = {
            {"libraries missing", Library::kNone, false, 0, 0},
            {"estimation failed", Library::kFake, true, 0, 0},
            {"one face of three answered", Library::kFake, false, 30, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Has to come before fail is set, because reset clears that flag.
        FakeLibrary::reset();
        FakeLibrary::fail = c.fail;
        Rig rig(c.library);
        for (int32_t i = 0; i < 3; ++i) rig.in->mFaces.push_back(face(i * 16, 0, 0));
        ASSERT_EQ(rig.run(), 0);
        const Kyv_age_gender_t& estimate = rig.out->mAgeGender;
        EXPECT_EQ(rig.out->mValid, 1);
        EXPECT_EQ(estimate.count, 3);
        EXPECT_EQ(estimate.age[0], c.firstAge);
        EXPECT_EQ(estimate.gender[0], c.firstGender);
        // Faces 1 and 2 are unanswered in all three cases; only face 0 differs between them.
        for (int32_t i = 1; i < 3; ++i) {
            EXPECT_EQ(estimate.age[i], 0);
            EXPECT_EQ(estimate.gender[i], 0);
        }
    }
}

// The host's preview is NV12: the estimator must read the chroma in the
// frame's own order, so one face gives one age whichever order it comes in.
TEST(KyvArcsoftAgeGenderWrapperTest, AgeGender_WhenTheFaceComesAsNv12OrNv21_GivesTheSameAge) {
    test::Nv12Frame picture = test::astronautNv12(512, 512);
    ASSERT_GT(picture.width, 0) << "astronaut.png missing (python3-skimage, scripts/install-deps)";
    const sp<KyvPixelFrameData> nv12 = test::toPixelFrame(picture, 1);
    ASSERT_NE(nv12, nullptr);
    // Swaps the two bytes of each chroma pair in place, which turns NV12 order into NV21. The
    // chroma is what follows the 512 luma rows of stride bytes, and the i + 1 bound keeps the last
    // pair inside it. This must stay after nv12 is made, which needs the picture's chroma as it
    // was.
    for (size_t i = 0; i + 1 < picture.data.size() - static_cast<size_t>(picture.stride) * 512; i += 2) {
        std::swap(picture.chroma()[i], picture.chroma()[i + 1]);
    }
    // Declared as NV21, so the wrapper chooses ASVL_PAF_NV21 for this frame and ASVL_PAF_NV12 for
    // the other.
    const sp<KyvPixelFrameData> nv21 = KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, 0, KYV_COLOR_SPACE_NV21,
                                                                         0, 512, 512, picture.stride);
    ASSERT_NE(nv21, nullptr);
    ASSERT_EQ(nv21->copyBuffers(picture.luma(), picture.chroma(), picture.stride), 0);

    int32_t ages[2] = {};
    int32_t genders[2] = {};
    const sp<KyvPixelFrameData> frames[2] = {nv12, nv21};
    for (int k = 0; k < 2; ++k) {
        // A new rig for each frame, so neither an engine nor an estimate passes from one order to
        // the other.
        Rig rig;
        // A box on the astronaut's face whose estimate the swapped chroma
        // moves by nine years.
        camera_face_t astronaut;
        // The box is 63 pixels wide and 82 high, clear of the 32 pixels below which the library
        // answers "not determined".
        astronaut.rect[0] = 171;
        astronaut.rect[1] = 93;
        astronaut.rect[2] = 234;
        astronaut.rect[3] = 175;
        rig.in->mFaces.push_back(astronaut);
        ASSERT_EQ(rig.run(frames[k]), 0);
        ASSERT_EQ(rig.out->mAgeGender.count, 1);
        ages[k] = rig.out->mAgeGender.age[0];
        genders[k] = rig.out->mAgeGender.gender[0];
    }
    // Needed beside the comparison below: two undetermined faces would both have age 0 and compare
    // as equal.
    EXPECT_GT(ages[0], 0) << "the face networks did not load";
    EXPECT_EQ(ages[0], ages[1]);
    EXPECT_EQ(genders[0], genders[1]);
}

TEST(KyvArcsoftAgeGenderWrapperTest, AgeGender_EngineRebuiltOncePerFrameSizeChange) {
    FakeLibrary::reset();
    Rig rig(Library::kFake);
    rig.in->mFaces.push_back(face(0, 0, 0));
    // The first run sets the engine up; the second finds the same size and keeps it, so one set-up
    // and no release are counted.
    ASSERT_EQ(rig.run(64, 48), 0);
    ASSERT_EQ(rig.run(64, 48), 0);
    EXPECT_EQ(FakeLibrary::inits, 1);
    EXPECT_EQ(FakeLibrary::uninits, 0);
    // The new size releases the first engine and sets up a second, which the repeated run then
    // keeps.
    ASSERT_EQ(rig.run(32, 24), 0);
    ASSERT_EQ(rig.run(32, 24), 0);
    EXPECT_EQ(FakeLibrary::inits, 2);
    EXPECT_EQ(FakeLibrary::uninits, 1);
    // Dropping the estimator releases the second engine through its destructor, so releases now
    // equal set-ups.
    rig.wrapper->cleanup();
    EXPECT_EQ(FakeLibrary::uninits, 2);
}

TEST(KyvArcsoftAgeGenderWrapperTest, AgeGender_OnlyWhileBeautyIsOnAuto) {
    Rig rig(Library::kOurs, KYV_MODE_ON);
    rig.in->mFaces.push_back(face(0, 0, 0));
    // This refusal comes from prepare, so run does not reach process.
    EXPECT_EQ(rig.run(), KyvAlgorithmWrapperBase::KYV_ALG_FRAME_COUNT_MISMATCH);
    // Calls process directly to check its own guard. The frame from run is still in the input
    // list, so a missing frame is not the cause.
    EXPECT_EQ(rig.wrapper->process(), KyvAlgorithmWrapperBase::KYV_ALG_FRAME_COUNT_MISMATCH);
    // The refusal comes before the Out parameters are written, so mValid is still 0.
    EXPECT_EQ(rig.out->mValid, 0);
}

}  // namespace
}  // namespace kyv
