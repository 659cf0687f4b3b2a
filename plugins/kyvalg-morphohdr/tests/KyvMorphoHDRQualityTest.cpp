// Quality of the HDR merge on photographs made wide-range and exposed at EV -2, 0 and +2: highlight detail where EV 0 clips, shadow levels where it is crushed.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ImagingTestUtils.h"
#include "KyvExposureModel.h"
#include "KyvMorphoHDRWrapper.h"
#include "KyvRecordingParent.h"

namespace kyv {
namespace {

struct Scene {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> y, uv;  // NV12 planes, packed
};

Scene loadScene(const std::string& name) {
    Scene s;
    const std::vector<uint8_t> jpeg = imaging_test::readFile(std::string(KYV_HDR_SCENES) + "/" + name + ".jpg");
    imaging_test::Decoded d;
    if (jpeg.empty() || !imaging_test::decode(jpeg.data(), jpeg.size(), d)) return s;
    s.width = d.width;
    s.height = d.height;
    const int lumaStride = tjPlaneWidth(0, d.width, d.subsamp);  // the decoder's padded luma rows
    s.y.resize(static_cast<size_t>(d.width) * d.height);
    for (int r = 0; r < d.height; ++r) std::memcpy(&s.y[static_cast<size_t>(r) * d.width], &d.y[static_cast<size_t>(r) * lumaStride], d.width);
    const int cw = d.width / 2;
    const int ch = d.height / 2;
    const int cs = (d.width + 1) / 2;
    s.uv.resize(static_cast<size_t>(d.width) * ch);
    for (int r = 0; r < ch; ++r) {
        for (int c = 0; c < cw; ++c) {
            s.uv[static_cast<size_t>(r) * d.width + 2 * c] = d.u[static_cast<size_t>(r) * cs + c];
            s.uv[static_cast<size_t>(r) * d.width + 2 * c + 1] = d.v[static_cast<size_t>(r) * cs + c];
        }
    }
    return s;
}

// An NV12 frame of the scene.
sp<KyvPixelFrameData> sourceFrame(const Scene& s) {
    sp<KyvPixelFrameData> f = imaging_test::makeFrame(KYV_COLOR_SPACE_NV12, s.width, s.height);
    std::memcpy(imaging_test::lumaOf(f), s.y.data(), s.y.size());
    std::memcpy(imaging_test::chromaOf(f), s.uv.data(), s.uv.size());
    return f;
}

// The simulated sensor's capture of the scene made wide-range (upper half 4x
// brighter, lower half 6x darker) at ev against its auto exposure: manual
// captures carry the model's noise and shift, the others neither.
sp<KyvPixelFrameData> expose(const sp<KyvPixelFrameData>& source, double ev, bool manual, uint64_t seed) {
    KyvExposureModel::Scene scene;
    scene.wideRange = true;
    KyvExposureModel::Exposure e;
    e.timeNs = KyvExposureModel::autoExposureTotal(scene.lux) * std::pow(2.0, ev);
    e.gain = 1.0;
    e.manual = manual;
    e.seed = seed;
    return KyvExposureModel::render(source, scene, e);
}

double spreadOf(const std::vector<double>& v) {
    double s = 0.0, q = 0.0;
    for (double x : v) {
        s += x;
        q += x * x;
    }
    const double mean = s / static_cast<double>(v.size());
    return std::sqrt(std::max(0.0, q / static_cast<double>(v.size()) - mean * mean));
}

class KyvMorphoHDRQuality : public ::testing::TestWithParam<const char*> {};

TEST_P(KyvMorphoHDRQuality, Merge_WhenWideRangeSceneIsBracketed_KeepsHighlightDetailAndShadowLevels) {
    const Scene scene = loadScene(GetParam());
    ASSERT_GT(scene.width, 0) << "fixture " << GetParam();
    const int w = scene.width, h = scene.height;

    // The shifted, noisy captures the merge sees, and EV -2's view of the
    // scene points the merge keeps (those of the middle frame: the same
    // seed, so the same shift).
    const sp<KyvPixelFrameData> source = sourceFrame(scene);
    const sp<KyvPixelFrameData> dark = expose(source, -2.0, true, 11);
    const sp<KyvPixelFrameData> mid = expose(source, 0.0, true, 12);
    const sp<KyvPixelFrameData> bright = expose(source, 2.0, true, 13);
    const sp<KyvPixelFrameData> darkView = expose(source, -2.0, true, 12);
    ASSERT_TRUE(dark && mid && bright && darkView);

    test::RecordingParent parent;
    auto in = sp<KyvHDRInParams>::make();
    auto config = std::make_shared<Kyv_Morpho_HDR_t>();
    config->enable = true;
    config->ghostDetSenLevel = 5;
    config->ghostRateThres = 90;
    config->contrastLevel = 5;
    config->saturationLevel = 4;
    config->relRectRateThres = 80;
    config->shrinkRatio = 4;
    in->mConfig = config;
    auto interface = sp<KyvHDRInterface>::make(KYV_ALGO_HDR, "MorphoHDR", "00.00.000", in, sp<KyvHDROutParams>::make());
    auto wrapper = sp<KyvMorphoHDRWrapper>::make(&parent, interface);
    const sp<KyvPixelFrameData> out = imaging_test::makeFrame(KYV_COLOR_SPACE_NV12, w, h);
    wrapper->mInputFrames = {dark, mid, bright};
    wrapper->mOutputFrames = {out};
    ASSERT_EQ(wrapper->prepare(), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
    ASSERT_EQ(wrapper->process(), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);

    // Away from the borders, which the shifts leave without all three frames.
    std::vector<double> clippedMerged, clippedDark, clippedMid;
    std::set<int> crushedMerged, crushedMid;
    for (int r = 4; r < h - 4; ++r) {
        for (int c = 4; c < w - 4; ++c) {
            const int m = imaging_test::lumaAt(mid, c, r);
            const int o = imaging_test::lumaAt(out, c, r);
            if (m >= 250) {
                clippedMerged.push_back(o);
                clippedMid.push_back(m);
                clippedDark.push_back(imaging_test::lumaAt(darkView, c, r));
            } else if (m <= 10) {
                crushedMerged.insert(o);
                crushedMid.insert(m);
            }
        }
    }
    ASSERT_GT(clippedMerged.size(), 1000u);
    ASSERT_GT(crushedMid.size(), 0u);
    const double merged = spreadOf(clippedMerged);
    RecordProperty("clipped_spread", std::to_string(merged) + " merged, " + std::to_string(spreadOf(clippedDark)) +
                                             " EV-2, " + std::to_string(spreadOf(clippedMid)) + " EV0");
    RecordProperty("crushed_levels", std::to_string(crushedMerged.size()) + " merged, " +
                                             std::to_string(crushedMid.size()) + " EV0");
    EXPECT_GE(merged, 0.7 * spreadOf(clippedDark)) << "EV -2 spread " << spreadOf(clippedDark);
    EXPECT_GE(merged, 5.0 * spreadOf(clippedMid)) << "EV 0 spread " << spreadOf(clippedMid);
    EXPECT_GE(crushedMerged.size(), 2 * crushedMid.size());
}

INSTANTIATE_TEST_SUITE_P(Photographs, KyvMorphoHDRQuality, ::testing::Values("astronaut", "coffee", "chelsea"));

}  // namespace
}  // namespace kyv
