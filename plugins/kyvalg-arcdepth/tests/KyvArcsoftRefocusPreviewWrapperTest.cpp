// KyvArcsoftRefocusPreviewWrapperTest: the refocus preview driven frame by frame as its preview adapter drives it, over our video refocus library.
#include "KyvArcsoftRefocusPreviewWrapper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "KyvArcsoftRefocusPreview.h"
#include "KyvRecordingParent.h"
#include "KyvStereoPairSource.h"
#include "KyvTestFrames.h"

namespace kyv {
namespace {

using Status = KyvAlgorithmWrapperBase::Kyv_algStatus_t;
constexpr Status kOk = KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS;
constexpr int32_t kWidth = 320, kHeight = 240;          // preview
constexpr int32_t kSceneWidth = 360, kSceneHeight = 270;  // the preview pans over the scene
const char kCalibration[] = "Relative position flag = 0\n";

// Settings under which an ordinary frame renders: enabled, both modes 1, and blur level 2 of 3,
// which picks 0.8 from the table. Tests then change one gate at a time, such as the 20 lux limit
// or the two frames of lens cover.
std::shared_ptr<Kyv_RefocusPreview_Config_t> makeConfig() {
    auto c = std::make_shared<Kyv_RefocusPreview_Config_t>();
    c->enable = true;
    c->activeMode = 1;
    c->userMode = 1;
    c->needCheckUserMode = true;
    c->bokehBlurLevelMapping = {0.3f, 0.8f, 1.0f};
    c->maxBlurLevel = 3;
    c->currentBlurLevel = 2;
    c->lowLightLux = 20.0f;
    c->lensCoverTolerance = 60.0f;
    c->lensCoverFrames = 2.0f;
    c->faceThresholdForDistance = 1.0f;
    c->previewWidth = kWidth;
    c->previewHeight = kHeight;
    c->libName = "libarcsoft_dcvr.so";
    return c;
}

// The scene's two views, cut to the preview at a moving place.
struct Scene {
    std::unique_ptr<KyvStereoPairSource> source = KyvStereoPairSource::synthetic(kSceneWidth, kSceneHeight, 3);
    // Members are initialised in the order they are declared, so source has to stay above the two
    // views that are rendered from it.
    sp<KyvPixelFrameData> left = source->renderLeft(kSceneWidth, kSceneHeight);
    sp<KyvPixelFrameData> right = source->renderRight(kSceneWidth, kSceneHeight);

    // Copies a preview-sized window whose top left corner is (ox, oy). The window must stay inside
    // the scene. The largest pan, 38 across and 28 down, ends at column 358 of 360 and row 268 of
    // 270.
    static sp<KyvPixelFrameData> cut(const sp<KyvPixelFrameData>& from, int32_t ox, int32_t oy) {
        const uint8_t* y = from->getLumaBuffer()->getData();
        const uint8_t* uv = from->getChromaBuffer()->getData();
        const int32_t s = from->getStride();
        return test::makeNv12Frame(kWidth, kHeight, kWidth, [&](int32_t x, int32_t r, bool chroma) -> uint8_t {
            // Chroma has one row for two luma rows, hence oy / 2, and its bytes come in pairs, so
            // the column offset is made even: 7 would become 6. An odd offset would swap the two
            // colour components.
            if (chroma) return uv[static_cast<size_t>(r + oy / 2) * s + x + (ox & ~1)];
            return y[static_cast<size_t>(r + oy) * s + x + ox];
        });
    }
    // Frame k of the pan: the colour and the mono view.
    static int32_t panX(int k) { return (2 * k) % 40; }
    // The remainder is taken before the last bit is cleared, so the result is even and at most 28:
    // frame 59 gives 29, then 28. Even offsets keep luma and chroma of the cut picture in step.
    static int32_t panY(int k) { return (k / 2) % 30 & ~1; }
    sp<KyvPixelFrameData> colour(int k) const { return cut(left, panX(k), panY(k)); }
    sp<KyvPixelFrameData> mono(int k) const { return cut(right, panX(k), panY(k)); }
    // The subject (the middle third of the scene) in frame k's pixels.
    static camera_face_t subject(int k, int32_t id) {
        camera_face_t f;
        // The subject fills x 120..240 and y 90..180 of the scene, and the pan is subtracted to
        // get preview pixels. Frame 10 pans by (20, 4), so its rectangle is (100, 86) to (220,
        // 176).
        f.rect[0] = kSceneWidth / 3 - panX(k);
        f.rect[1] = kSceneHeight / 3 - panY(k);
        f.rect[2] = 2 * kSceneWidth / 3 - panX(k);
        f.rect[3] = 2 * kSceneHeight / 3 - panY(k);
        f.id = id;
        return f;
    }
};

// One preview session. The config object is shared with the In parameters, so a test can change
// p.config after construction and the next frame sees it. The parent is declared first and
// therefore outlives the wrapper that has its address.
struct Preview {
    test::RecordingParent parent;
    std::shared_ptr<Kyv_RefocusPreview_Config_t> config = makeConfig();
    sp<KyvArcsoftRefocusPreviewInParams> in = sp<KyvArcsoftRefocusPreviewInParams>::make();
    sp<KyvArcsoftRefocusPreviewOutParams> out = sp<KyvArcsoftRefocusPreviewOutParams>::make();
    sp<KyvArcsoftRefocusPreviewWrapper> wrapper;
    sp<KyvPixelFrameData> render;

    Preview() {
        in->config = config;
        // The buffer holds the text without its closing zero, so its size is the length of the
        // text.
        in->calibration = sp<KyvAdvBuffer>::make(KYV_BUFFER_TYPE_HEAP, sizeof(kCalibration) - 1);
        std::memcpy(in->calibration->getData(), kCalibration, sizeof(kCalibration) - 1);
        // Well above the low-light limit of 20, so the light gate stays open unless a test lowers
        // averagedLux.
        in->averagedLux = in->mainLux = in->auxLux = 100.0f;
        // The snapshot is 12.5 times the 320 x 240 preview in both directions. Reported focus
        // positions are in these pixels, so the preview centre (160, 120) is reported as (2000,
        // 1500).
        in->snapshotWidth = 4000;
        in->snapshotHeight = 3000;
        in->altSnapshotWidth = 4000;
        in->altSnapshotHeight = 3000;
        in->zoomRatio = 1.0f;
        auto interface = sp<KyvArcsoftRefocusPreviewInterface>::make(30, "KyvRefocusPreviewInterface", "00.00.000",
                                                                     in, out);
        wrapper = sp<KyvArcsoftRefocusPreviewWrapper>::make(&parent, interface);
    }
    // One frame as the adapter hands it over.
    Status frame(const sp<KyvPixelFrameData>& colour, const sp<KyvPixelFrameData>& mono, int64_t timestamp) {
        colour->setTimestamp(timestamp);
        // A new black target for each frame, so the processed events read by rendered() can only
        // come from this frame.
        render = test::makeFlatFrame(0, kWidth, kHeight);
        Status s = wrapper->setupInputOutputFrames({colour}, {mono}, {render});
        if (s != kOk) return s;
        s = wrapper->prepare();
        return s != kOk ? s : wrapper->process();
    }
    // Asks for two signs of a render: the wrapper counts the frame as active, and the lowest
    // processed-event bit is set on the target. Call it only after frame(), which creates the
    // target.
    bool rendered() { return wrapper->isActiveFrameProcessing() && (render->getProcessedEvents() & 1) != 0; }
    // Copies the list while holding the recorder's lock, so the caller can compare it without
    // keeping the lock.
    std::vector<DEPTH_ERROR_TYPE> statuses() {
        std::lock_guard<std::mutex> lock(parent.mLock);
        return parent.mDepthStatuses;
    }
    // When nothing has been reported yet, the position is (-1, -1), which can't be mistaken for a
    // real focus point.
    test::RecordingParent::Refocus lastPosition() {
        std::lock_guard<std::mutex> lock(parent.mLock);
        return parent.mRefocus.empty() ? test::RecordingParent::Refocus{0, -1, -1} : parent.mRefocus.back();
    }
};

// Mean absolute horizontal and vertical neighbour difference of the luma in
// a rectangle.
double localContrast(const sp<KyvPixelFrameData>& f, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    // The loops also read the pixel to the right and the one below, so x1 and y1 must lie at least
    // one short of the frame's width and height. An empty rectangle would divide 0 by 0. For a
    // pixel of 10 with 13 beside it and 6 below, the sum is 3 + 4 and the mean 3.5.
    const uint8_t* y = f->getLumaBuffer()->getData();
    const int32_t s = f->getStride();
    double sum = 0.0;
    size_t n = 0;
    for (int32_t r = y0; r < y1; ++r) {
        for (int32_t c = x0; c < x1; ++c) {
            const int v = y[static_cast<size_t>(r) * s + c];
            sum += std::abs(v - y[static_cast<size_t>(r) * s + c + 1]) + std::abs(v - y[static_cast<size_t>(r + 1) * s + c]);
            n += 2;
        }
    }
    return sum / static_cast<double>(n);
}

TEST(KyvArcsoftRefocusPreviewWrapperTest, Process_WhenSixtyPairsOfAMovingPreview_BlursTheBackgroundAndKeepsTheSubject) {
    Scene scene;
    ASSERT_TRUE(scene.source->isValid());
    Preview p;
    // Starting values that the first frame replaces: the subject keeps its lowest ratio over the
    // run and the background its highest, so the limits at the end hold for the worst frame.
    double subjectKept = 1e9, backgroundKept = 0.0;
    for (int k = 0; k < 60; ++k) {
        const sp<KyvPixelFrameData> colour = scene.colour(k);
        ASSERT_EQ(kOk, p.frame(colour, scene.mono(k), 1000 + k)) << k;
        ASSERT_TRUE(p.rendered()) << k;
        // The subject's inside (away from its edges) and the band of
        // background above it.
        const camera_face_t s = Scene::subject(k, 1);
        // Contrast after the render divided by contrast before it, so 1 means untouched and lower
        // means blurred. The margin of 12 pixels leaves a 96 x 66 area of the 120 x 90 subject.
        const double subject = localContrast(p.render, s.rect[0] + 12, s.rect[1] + 12, s.rect[2] - 12, s.rect[3] - 12) /
                               localContrast(colour, s.rect[0] + 12, s.rect[1] + 12, s.rect[2] - 12, s.rect[3] - 12);
        // The band stops 16 pixels above the subject, away from the transition. Even at the
        // largest pan the subject starts at row 62, so the band still covers rows 8 to 46 and is
        // not empty.
        const double background = localContrast(p.render, 40, 8, kWidth - 40, s.rect[1] - 16) /
                                  localContrast(colour, 40, 8, kWidth - 40, s.rect[1] - 16);
        subjectKept = std::min(subjectKept, subject);
        backgroundKept = std::max(backgroundKept, background);
    }
    std::printf("refocus preview: subject contrast kept >= %.2f, background <= %.2f over 60 frames\n", subjectKept,
                backgroundKept);
    EXPECT_GE(subjectKept, 0.9);
    EXPECT_LE(backgroundKept, 0.5);
    // Without faces or touches the focus is the centre, reported in
    // snapshot pixels; one status for the whole run.
    EXPECT_EQ(std::vector<DEPTH_ERROR_TYPE>{KYV_DEPTH_SCENE_VALID}, p.statuses());
    // The preview centre (160, 120) times 12.5.
    EXPECT_EQ(2000, p.lastPosition().x);
    EXPECT_EQ(1500, p.lastPosition().y);
    // The last frame is k = 59, handed over with the timestamp 1000 + 59.
    EXPECT_EQ(1059, p.lastPosition().timestamp);
}

TEST(KyvArcsoftRefocusPreviewWrapperTest, Process_WhenLightOrLensGates_PostsEachChangeOnce) {
    Scene scene;
    // An even, nearly black picture that takes the place of the mono view to imitate a covered
    // lens.
    const sp<KyvPixelFrameData> covered = test::makeFlatFrame(4, kWidth, kHeight);
    // In the light case 5 lux is dark and so is 20, as the limit itself counts as dark, but -1
    // passes the gate and renders. The two dark frames in a row post a single status, so four
    // frames give three entries.
    struct Step {
        float lux;
        bool coveredMono;
        Status status;
        bool rendered;
    };
    // In the lens case the first covered frame still renders, and the second reaches
    // lensCoverFrames = 2 and is refused. The clear frame starts the count again, so the covered
    // frame after it is once more the first and renders; it adds no status because VALID was
    // already the last one.
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::vector<DEPTH_ERROR_TYPE> statuses;
    } cases[] = {
        {"dark posts 2 once",
         {{5.0f, false, KyvAlgorithmWrapperBase::KYV_ALG_INVALID_INPUT, false},
          {20.0f, false, KyvAlgorithmWrapperBase::KYV_ALG_INVALID_INPUT, false},
          {-1.0f, false, kOk, true},
          {5.0f, false, KyvAlgorithmWrapperBase::KYV_ALG_INVALID_INPUT, false}},
         {KYV_DEPTH_TOO_DARK, KYV_DEPTH_SCENE_VALID, KYV_DEPTH_TOO_DARK}},
        {"lens cover after two frames",
         {{100.0f, true, kOk, true},
          {100.0f, true, KyvAlgorithmWrapperBase::KYV_ALG_INVALID_INPUT, false},
          {100.0f, false, kOk, true},
          {100.0f, true, kOk, true}},
         {KYV_DEPTH_SCENE_VALID, KYV_DEPTH_LENS_COVERED, KYV_DEPTH_SCENE_VALID}},
    };
    for (const Case& k : cases) {
        // The covered-frame count and the last posted status carry over from frame to frame, so
        // each case needs a Preview of its own.
        Preview p;
        int n = 0;
        for (const Step& s : k.steps) {
            p.in->averagedLux = s.lux;
            EXPECT_EQ(s.status, p.frame(scene.colour(0), s.coveredMono ? covered : scene.mono(0), ++n)) << k.what << n;
            EXPECT_EQ(s.rendered, p.rendered()) << k.what << n;
        }
        EXPECT_EQ(k.statuses, p.statuses()) << k.what;
    }
}

TEST(KyvArcsoftRefocusPreviewWrapperTest, Process_WhenSegmentingWithReliableCalibration_WantsExactlyOneFace) {
    Scene scene;
    Preview p;
    p.config->calibrationReliable = true;
    p.config->effectSelection = Kyv_RtBokeh_Config_t::KYV_RT_BOKEH_EFFECT_SEGMENTATION;
    const camera_face_t one = Scene::subject(0, 1);
    // The second face has the same rectangle and only another id, so the number of faces decides,
    // not their size or place.
    camera_face_t other = one;
    other.id = 2;
    const struct {
        std::vector<camera_face_t> faces;
        Status status;
        bool rendered;
    } steps[] = {
        {{one}, kOk, true},
        {{one, other}, KyvAlgorithmWrapperBase::KYV_ALG_INVALID_INPUT, false},
        {{one, other}, KyvAlgorithmWrapperBase::KYV_ALG_INVALID_INPUT, false},
        {{one}, kOk, true},
    };
    int n = 0;
    for (const auto& s : steps) {
        p.in->faces = s.faces;
        p.in->largestFace = one;
        EXPECT_EQ(s.status, p.frame(scene.colour(0), scene.mono(0), ++n)) << n;
        EXPECT_EQ(s.rendered, p.rendered()) << n;
    }
    // The subject test resets the last status when it changes, so the
    // frame after it posts its own status again.
    const std::vector<DEPTH_ERROR_TYPE> expected{KYV_DEPTH_SCENE_VALID, KYV_DEPTH_NO_VALID_SUBJECT,
                                                 KYV_DEPTH_SCENE_VALID, KYV_DEPTH_SCENE_VALID};
    // The two refused frames in a row leave only one NO_VALID_SUBJECT entry.
    EXPECT_EQ(expected, p.statuses());
}

TEST(KyvArcsoftRefocusPreviewWrapperTest, GetFocusRoi_WhenTouchFacesAndVotesChange_PicksThePoint) {
    Scene scene;
    Preview p;
    // A face at (100..140, 60..100): centre (120, 80) of the 320 x 240 preview.
    camera_face_t face;
    // Scaled by 12.5, the centre (120, 80) becomes the (1500, 1000) expected below.
    face.rect[0] = 100, face.rect[1] = 60, face.rect[2] = 140, face.rect[3] = 100, face.id = 5;
    Kyv_TEvent_t touch;
    // The touch brings its own coordinate size of 1000 x 800. Its position is expected back as
    // (250, 400), not scaled to the snapshot.
    touch.timestamp = 77, touch.x = 250, touch.y = 400, touch.xSize = 1000, touch.ySize = 800;
    const struct {
        const char* what;
        bool facePresent, touched;
        int32_t x, y, roiType;
    } steps[] = {
        {"touch before faces", true, true, 250, 400, KyvArcsoftRefocusPreview::KYV_BOKEH_ROI_TOUCH},
        {"a new face at once", true, false, 1500, 1000, KyvArcsoftRefocusPreview::KYV_BOKEH_ROI_FACE},
        {"face gone: its centre", false, false, 1500, 1000, KyvArcsoftRefocusPreview::KYV_BOKEH_ROI_FACE},
        {"still remembered", false, false, 1500, 1000, KyvArcsoftRefocusPreview::KYV_BOKEH_ROI_FACE},
        {"still remembered", false, false, 1500, 1000, KyvArcsoftRefocusPreview::KYV_BOKEH_ROI_FACE},
        {"still remembered", false, false, 1500, 1000, KyvArcsoftRefocusPreview::KYV_BOKEH_ROI_FACE},
        {"still remembered", false, false, 1500, 1000, KyvArcsoftRefocusPreview::KYV_BOKEH_ROI_FACE},
        {"the last vote with a face", false, false, 1500, 1000, KyvArcsoftRefocusPreview::KYV_BOKEH_ROI_FACE},
        {"no vote left: the centre", false, false, 2000, 1500, KyvArcsoftRefocusPreview::KYV_BOKEH_ROI_DEFAULT},
    };
    // All steps run on one Preview, because the votes build up from frame to frame and the order
    // of the steps matters. The face is last seen in frame 2, its centre is still used through
    // frame 8, and frame 9 falls back to the picture centre.
    int n = 0;
    for (const auto& s : steps) {
        // Without a face, both the largest face and the list are emptied, so neither can supply a
        // point.
        p.in->largestFace = s.facePresent ? face : camera_face_t{};
        p.in->faces = s.facePresent ? std::vector<camera_face_t>{face} : std::vector<camera_face_t>{};
        p.in->touch = s.touched ? touch : Kyv_TEvent_t{};
        ASSERT_EQ(kOk, p.frame(scene.colour(0), scene.mono(0), ++n)) << s.what;
        EXPECT_EQ(s.x, p.lastPosition().x) << s.what << " " << n;
        EXPECT_EQ(s.y, p.lastPosition().y) << s.what << " " << n;
    }
}

// Levels count from 1 and are held to the table's length: -1 and 0 give the first entry, 2 gives
// 0.8 and 9 gives the third. The value comes straight from the table, so an exact float comparison
// works.
TEST(KyvArcsoftRefocusPreviewWrapperTest, BlurValue_WhenLevelOrTableGiven_PicksTheEntryOrNone) {
    Kyv_RefocusPreview_Config_t c;
    c.bokehBlurLevelMapping = {0.3f, 0.8f, 1.0f};
    const struct {
        int32_t level;
        float value;
    } cases[] = {{-1, 0.3f}, {0, 0.3f}, {1, 0.3f}, {2, 0.8f}, {3, 1.0f}, {9, 1.0f}};
    for (const auto& k : cases) {
        c.currentBlurLevel = k.level;
        EXPECT_EQ(k.value, KyvArcsoftRefocusPreviewWrapper::blurValue(&c)) << k.level;
    }
    // An empty table: no bokeh, and the effect gate stops the frame.
    c.bokehBlurLevelMapping.clear();
    EXPECT_EQ(0.0f, KyvArcsoftRefocusPreviewWrapper::blurValue(&c));
    EXPECT_EQ(0.0f, KyvArcsoftRefocusPreviewWrapper::blurValue(nullptr));
    Scene scene;
    Preview p;
    p.config->bokehBlurLevelMapping.clear();
    // Having no blur is not an error: the frame succeeds, but nothing is rendered and no status is
    // posted.
    EXPECT_EQ(kOk, p.frame(scene.colour(0), scene.mono(0), 1));
    EXPECT_FALSE(p.rendered());
    EXPECT_TRUE(p.statuses().empty());
}

// The face centre (180, 135) times 12.5 is (2250, 1687.5), and the fraction is dropped. The
// unusable zoom values must all give this same position, so they neither shift the point nor stop
// the render.
TEST(KyvArcsoftRefocusPreviewWrapperTest, Process_WhenInputsOutOfRange_StaysSound) {
    Scene scene;
    camera_face_t face = Scene::subject(0, 1);
    struct Case {
        const char* what;
        int32_t previewWidth;
        size_t faceCount;
        float zoom;
        int32_t x, y;  // reported position
    } cases[] = {
        // The subject's centre (180, 135) as the face; without a preview size
        // it cannot be placed: the centre.
        {"preview size 0", 0, 1, 1.0f, 2000, 1500},
        // More than the vendor's 32 faces: the first 32 go.
        {"forty faces", kWidth, 40, 1.0f, 2250, 1687},
        {"zoom 0", kWidth, 1, 0.0f, 2250, 1687},
        {"zoom below 0", kWidth, 1, -2.0f, 2250, 1687},
        {"zoom NaN", kWidth, 1, std::numeric_limits<float>::quiet_NaN(), 2250, 1687},
        {"zoom tiny", kWidth, 1, 1e-12f, 2250, 1687},
    };
    for (const Case& k : cases) {
        Preview p;
        p.config->calibrationReliable = true;
        // Only the configured preview size changes; the frames themselves stay 320 x 240. Scaling
        // the face needs this size as a divisor, so with 0 the focus falls back to the centre.
        p.config->previewWidth = k.previewWidth;
        p.config->previewHeight = k.previewWidth == 0 ? 0 : kHeight;
        p.in->faces.assign(k.faceCount, face);
        p.in->largestFace = face;
        p.in->zoomRatio = k.zoom;
        ASSERT_EQ(kOk, p.frame(scene.colour(0), scene.mono(0), 1)) << k.what;
        EXPECT_TRUE(p.rendered()) << k.what;
        EXPECT_EQ(k.x, p.lastPosition().x) << k.what;
        EXPECT_EQ(k.y, p.lastPosition().y) << k.what;
    }
}

TEST(KyvArcsoftRefocusPreviewWrapperTest, Phases_WhenConfigurationOffOrFramesMissing_AnswerWithoutTheEngine) {
    Scene scene;
    {
        Preview p;
        // With the mode off, all three phases answer success, yet the target stays unrendered and
        // no status is posted.
        p.config->activeMode = 0;
        EXPECT_EQ(kOk, p.frame(scene.colour(0), scene.mono(0), 1));
        EXPECT_FALSE(p.rendered());
        EXPECT_TRUE(p.statuses().empty());
    }
    Preview p;
    // Setup accepts a missing mono view; the lack is reported by process, here called without
    // prepare.
    ASSERT_EQ(kOk, p.wrapper->setupInputOutputFrames({scene.colour(0)}, {}, {test::makeFlatFrame(0, kWidth, kHeight)}));
    EXPECT_EQ(KyvAlgorithmWrapperBase::KYV_ALG_FRAME_COUNT_MISMATCH, p.wrapper->process());
    Kyv_AlgStatusMeta_t meta;
    // The status data can still be fetched after process has failed.
    EXPECT_TRUE(p.wrapper->getAlgStatusMeta(meta));
    // The id is the 30 given to the interface, whereas the name checked next is the wrapper's own
    // and not the interface's.
    EXPECT_EQ(30u, p.wrapper->mAlgorithmId);
    EXPECT_EQ(std::string("KyvRefocusPreview"), p.wrapper->mName.c_str());
}

}  // namespace
}  // namespace kyv
