// Tests of the debug parameters: mask changes, previous masks and the named bits.
#include "Kyv_DebugParams_config_t.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KyvLogCollector.h"


namespace kyv {
namespace {

using test::LogCollector;

// Enabled follows all the masks together: mask 1 set to 0x20 turns it on, mask 2 keeps it on after
// mask 1 is cleared, and clearing mask 2 turns it off. Each set moves the value it replaces into
// the previous-mask slot of the same index, so index 1 ends with 0 and a previous 0x20.
TEST(KyvDebugParamsConfigTest, SetDebugParamMask_WhenMasksChange_TracksEnableAndPreviousMask) {
    Kyv_DebugParams_config_t params;
    params.setDebugParamMask(0x20, 1);
    EXPECT_TRUE(params.isEnabled());
    EXPECT_EQ(params.getDebugParamMask(1), 0x20);
    params.setDebugParamMask(0x4, 2);
    params.setDebugParamMask(0, 1);
    EXPECT_TRUE(params.isEnabled());  // mask 2 is still set
    EXPECT_EQ(params.getOldDebugParamMask(1), 0x20);
    EXPECT_EQ(params.getDebugParamMask(1), 0);
    // This clears the last mask that is not 0, so the enabled state must drop here and not one
    // step earlier.
    params.setDebugParamMask(0, 2);
    EXPECT_FALSE(params.isEnabled());
    EXPECT_EQ(params.getDebugParamMask(2), 0);  // disabled reads 0
    EXPECT_EQ(params.getOldDebugParamMask(2), 0x4);
}

// The masks run from 0 to 4, so 5 and -1 are the nearest indexes past the top end and below the
// bottom. A refused set must not turn the parameters on, and a refused read gives 0.
TEST(KyvDebugParamsConfigTest, SetDebugParamMask_WhenIndexIsOutOfRange_ChangesNothing) {
    Kyv_DebugParams_config_t params;
    params.setDebugParamMask(1, 5);
    params.setDebugParamMask(1, -1);
    EXPECT_FALSE(params.isEnabled());
    // Created after the two refused sets, so the count below covers lines from the getters alone.
    LogCollector log;
    EXPECT_EQ(params.getOldDebugParamMask(5), 0);
    EXPECT_EQ(params.getDebugParamMask(-1), 0);
    EXPECT_EQ(log.count("KYV_DebugParamsConfig: getOldDebugParamMask: missing debug parameters"), 1u);
}

TEST(KyvDebugParamsConfigTest, Constructor_WhenCreated_LogsEveryNamedBitOfEveryMask) {
    // The collector has to exist before the record, because the constructor itself writes the
    // lines.
    LogCollector log;
    Kyv_DebugParams_config_t params;
    // One line per mask, in index order. A name may cover several bits: the 0xff entry of mask 4
    // takes the low eight, so the next flag starts at 0x100.
    const std::vector<std::string> expected{
        "KYV_DebugParamsConfig: mask0: KYV_DEBUG_PARAMS0_DUMP_JPEG_ENABLE=0x1, KYV_DEBUG_PARAMS0_DUMP_YUV_ENABLE=0x2, "
        "KYV_DEBUG_PARAMS0_DUMP_YUV_INPUT_CANDIDATES=0x4, KYV_DEBUG_PARAMS0_DUMP_YUV_REPROC_FINAL_CANDIDATE=0x8, "
        "KYV_DEBUG_PARAMS0_DUMP_YUV_ALG_INPUT=0x10, KYV_DEBUG_PARAMS0_DUMP_YUV_ALG_OUTPUT=0x20, "
        "KYV_DEBUG_PARAMS0_DUMP_YUV_REPROCESS_CANDIDATES=0x40, KYV_DEBUG_PARAMS0_DUMP_YUV_DEPTHMAP_OUTPUT=0x80, "
        "KYV_DEBUG_PARAMS0_DUMP_DEPTH_RENDER_PARAMS=0x10000",
        "KYV_DebugParamsConfig: mask1: KYV_DEBUG_PARAMS1_SET_SCENE_MODE_NORMAL=0x1, "
        "KYV_DEBUG_PARAMS1_SET_SCENE_MODE_LOW_LIGHT=0x2, KYV_DEBUG_PARAMS1_SET_SCENE_MODE_FUSION_LOW_LIGHT=0x4, "
        "KYV_DEBUG_PARAMS1_SET_SCENE_MODE_DEPTH_RENDER=0x8, KYV_DEBUG_PARAMS1_SET_SCENE_MODE_ZODARIZE=0x10, "
        "KYV_DEBUG_PARAMS1_SET_SCENE_MODE_FUSION_PSCS=0x20, KYV_DEBUG_PARAMS1_SET_SCENE_MODE_RELIGHTING=0x40, "
        "KYV_DEBUG_PARAMS1_SET_SCENE_MODE_TEST_BLUR=0x100",
        "KYV_DebugParamsConfig: mask2: KYV_DEBUG_PARAMS2_TOGGLE_QUORIN_BESTSHOT_ALG=0x1, "
        "KYV_DEBUG_PARAMS2_TOGGLE_QUORIN_REC_ALG=0x2, KYV_DEBUG_PARAMS2_DISABLE_BEAUTY_DIS_BESTSHOT=0x10000, "
        "KYV_DEBUG_PARAMS2_DISABLE_BEAUTY_DIS_PHOTOSOLID=0x20000",
        "KYV_DebugParamsConfig: mask3: KYV_DEBUG_PARAMS3_DEPTH_RENDER_BIT0=0x1, KYV_DEBUG_PARAMS3_DEPTH_RENDER_BIT1=0x2, "
        "KYV_DEBUG_PARAMS3_DEPTH_RENDER_BIT2=0x4, KYV_DEBUG_PARAMS3_DEPTH_RENDER_BIT3=0x8",
        "KYV_DebugParamsConfig: mask4: KYV_DEBUG_PARAMS4_APP6_FRAME_DUMP_MASK=0xff, "
        "KYV_DEBUG_PARAMS4_ADDITONAL_FRAME_ENABLE_FLAG=0x100, KYV_DEBUG_PARAMS4_ML_AUTO_CAPTURE_FRAME_DUMP=0x200",
    };
    // Comparing the whole list also catches a changed order, a repeated line or an extra one.
    EXPECT_EQ(log.lines(), expected);
}

}  // namespace
}  // namespace kyv
