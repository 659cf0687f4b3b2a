// Tests of libmegvii_scene: the get-API call, handle creation from the model text, classification and release.
#include "MegviiScene.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KyvTestPictures.h"

namespace kyv {
namespace {

// Drives the library the way a client does: fetch the function table for a version, create a
// handle from model text, classify an image, release the result list and destroy the handle. The
// model text is the same kind of rule table the scene rules use, read from KYV_SCENE_RULES. Both
// error paths and the normal path are covered, with attention to what the outputs hold after a
// failure.
std::string megviiModelText() {
    std::ifstream in(KYV_SCENE_RULES);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Starts from a zeroed table and asks for version 1.9.3, which the library accepts. The check is
// an EXPECT because the function returns a value, so a failure is recorded and the table is
// returned as it is.
MGSCApi megviiApi() {
    MGSCApi api{};
    EXPECT_EQ(_meg_scene_classification_get_api_impl(&api, sizeof(api), 1, 9, 3), MG_SC_OK);
    return api;
}

// The config points into the caller's string instead of copying it, so the string must stay alive
// and unchanged until create has returned.
MGSCHandleConfig megviiConfig(const std::string& model) {
    MGSCHandleConfig config{};
    config.model = model.data();
    config.modelSize = static_cast<int64_t>(model.size());
    config.runtime = "snpe";
    return config;
}

TEST(MegviiSceneTest, GetApi_WhenVersionOrTableIsWrong_Refuses) {
    MGSCApi api{};
    // Asks for 1.9.4, one patch step above the accepted version.
    EXPECT_EQ(_meg_scene_classification_get_api_impl(&api, sizeof(api), 1, 9, 4), MG_SC_BAD_VERSION);
    EXPECT_EQ(_meg_scene_classification_get_api_impl(&api, sizeof(api) - 8, 1, 9, 3), MG_SC_INVALID_ARGUMENT);
    // The table began zeroed, so a null create after two refusals shows that neither of them
    // filled it in.
    EXPECT_EQ(api.create, nullptr);
    EXPECT_EQ(_meg_scene_classification_get_api_impl(&api, sizeof(api), 1, 9, 3), MG_SC_OK);
    EXPECT_NE(api.classify, nullptr);
}

TEST(MegviiSceneTest, Create_WhenTheModelDoesNotParse_FailsWithoutHandle) {
    const MGSCApi api = megviiApi();
    // The first text is no rule at all; the second has the right form but a bound of 2, outside
    // the allowed [0, 1].
    for (const std::string& model : {std::string("not a rule table"), std::string("Food 1 warm>=2")}) {
        MGSCHandle handle = nullptr;
        const MGSCHandleConfig config = megviiConfig(model);
        EXPECT_EQ(api.create(&handle, &config), MG_SC_BAD_MODEL) << model;
        EXPECT_EQ(handle, nullptr);
    }
    MGSCHandle handle = nullptr;
    MGSCHandleConfig empty = megviiConfig("");
    EXPECT_EQ(api.create(&handle, &empty), MG_SC_BAD_MODEL);
}

TEST(MegviiSceneTest, Classify_RealPhotoCoffee_ReportsFoodAndReleasesTheList) {
    const MGSCApi api = megviiApi();
    std::string model = megviiModelText();
    MGSCHandle handle = nullptr;
    const MGSCHandleConfig config = megviiConfig(model);
    ASSERT_EQ(api.create(&handle, &config), MG_SC_OK);
    model.assign(model.size(), '#');  // the library keeps its own copy

    auto frame = test::toNv12(test::readPicture(std::string(KYV_SCENE_PICTURES) + "/coffee-160x120.ppm"), 640, 480);
    MGSCImage image{frame.data.data(), static_cast<int64_t>(frame.data.size()), MG_SC_FORMAT_NV12, 0, 640, 480};
    // The count of -7 is a marker that no real result can produce, so reading 1 afterwards proves
    // that classify wrote the list.
    MGSCItems items{-7, nullptr};
    ASSERT_EQ(api.classify(handle, &image, &items), MG_SC_OK);
    ASSERT_EQ(items.count, 1);
    EXPECT_STREQ(items.items[0].name, "Food");
    EXPECT_GT(items.items[0].confidence, 0.5f);
    // The list is released while its handle still exists, since release takes that handle; it also
    // resets count and pointer, so the caller keeps no stale list.
    EXPECT_EQ(api.release(handle, &items), MG_SC_OK);
    EXPECT_EQ(items.count, 0);
    EXPECT_EQ(items.items, nullptr);
    EXPECT_EQ(api.destroy(&handle), MG_SC_OK);
    EXPECT_EQ(handle, nullptr);
}

TEST(MegviiSceneTest, Classify_WhenTheImageIsBad_FailsAndLeavesTheListAlone) {
    const MGSCApi api = megviiApi();
    const std::string model = megviiModelText();
    MGSCHandle handle = nullptr;
    const MGSCHandleConfig config = megviiConfig(model);
    ASSERT_EQ(api.create(&handle, &config), MG_SC_OK);
    // 64 x 48 luma bytes plus half as many for chroma make 4608. At 128 throughout, both chroma
    // channels are neutral, which gives the flat grey frame.
    std::vector<uint8_t> pixels(64 * 48 * 3 / 2, 128);
    const MGSCImage good{pixels.data(), static_cast<int64_t>(pixels.size()), MG_SC_FORMAT_NV12, 0, 64, 48};
    MGSCImage cases[4] = {good, good, good, good};
    cases[0].format = 2;
    cases[1].length -= 1;  // one byte short of the chroma rows
    cases[2].orientation = 4;
    cases[3].data = nullptr;
    for (const auto& image : cases) {
        MGSCItems items{-7, nullptr};
        // Only failure is required here, not a particular code; the marker count must survive it.
        EXPECT_NE(api.classify(handle, &image, &items), MG_SC_OK);
        EXPECT_EQ(items.count, -7);
    }
    // The same handle must still work after the four failures. Success without a match sets the
    // count to 0 and does not leave the marker in place.
    MGSCItems items{-7, nullptr};
    EXPECT_EQ(api.classify(handle, &good, &items), MG_SC_OK);
    EXPECT_EQ(items.count, 0);  // a flat grey frame matches no rule
    EXPECT_EQ(api.destroy(&handle), MG_SC_OK);
}

}  // namespace
}  // namespace kyv
