// Tests of the image-refiner adapter in a process where the engine library cannot be found.
#include <gtest/gtest.h>

#include "KyvLogCollector.h"
#include "KyvMorphoRefinerConfig.h"
#include "KyvTestJson.h"

namespace kyv {
namespace {

TEST(KyvMorphoRefinerMissing, Steps_WhenLibraryMissing_Return4AndTheLoadIsTriedOnce) {
    const rapidjson::Document doc = test::parseDoc(
            R"({"enable": true, "max-image-width": 64, "max-image-height": 48, "num-cores": 1,
                "hdr": {"enable": true, "max-num-input-images": 3, "max-num-evs": 3}})");
    auto record = Kyv_Morpho_Refiner_t::parseJson(KYV_ALGO_MORPHO_REFINER_HDR, true, doc, -1);
    ASSERT_NE(record, nullptr);
    // Must exist before the first adapter, since the single load attempt is logged only once.
    test::LogCollector logs(0, "KyvMorphoRefinerConfig");
    for (int i = 0; i < 2; ++i) {
        // No table is passed, so each adapter turns to the engine library.
        auto adapter = sp<KyvMorphoRefinerConfig>::make(nullptr, record);
        EXPECT_EQ(adapter->init(), 4);
        EXPECT_EQ(adapter->prepare(), 4);
        EXPECT_EQ(adapter->process(), 4);
    }
    // Two adapters and six steps give one dlopen attempt, so the failure is remembered. An earlier
    // attempt in the same process would make this count 0.
    EXPECT_EQ(logs.countContaining("Load: dlopen failure for libmorpho_image_refiner.so"), 1u);
}

}  // namespace
}  // namespace kyv
