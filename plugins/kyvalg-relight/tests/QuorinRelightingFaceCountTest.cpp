// Tests of QuorinRelightingWrapperCore over a human-effects library that claims more faces than its list holds.
#include "QuorinRelightingWrapperCore.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "KyvScopedTestDir.h"
#include "KyvTestFrames.h"

namespace kyv {
namespace {

// The vendor's count is taken as at most the list's ten records: the
// largest face is looked for among them only, and the list handed to
// processing says ten.
TEST(QuorinRelightingFaceCountTest, DetectPreviewImage_WhenVendorClaimsMoreFacesThanTen_CountsTen) {
    test::ScopedTestDir dir;
    std::ofstream(dir.file("model")) << "model";
    QuorinRelightingWrapperCore core("0", -1, 0, 0, -1, 0, 0, dir.file("model"), dir.file("model"), dir.path());
    ASSERT_EQ(core.init(MG_HUM_ABILITY_PREVIEW), MG_HUM_OK);
    const sp<KyvPixelFrameData> frame = test::makeFlatFrame(90, 64, 48), out = test::makeFlatFrame(0, 64, 48);
    ASSERT_EQ(core.detectPreviewImage(frame), MG_HUM_OK);
    EXPECT_EQ(core.getFaceCount(), MG_HUM_MAX_FACES);
    MGHUMRect largest{};
    ASSERT_TRUE(core.getLargestDetectedFace(&largest));
    EXPECT_EQ(largest.x, 180);
    EXPECT_EQ(largest.width, 19);
    EXPECT_EQ(core.processPreviewImage(frame, out), MG_HUM_OK);
}

}  // namespace
}  // namespace kyv
