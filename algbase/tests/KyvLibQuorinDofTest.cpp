// The depth-of-field loader against a library that lacks dump_yuv (process-wide state: own executable).
#include "KyvLibQuorinDof.h"

#include <gtest/gtest.h>

#include "KyvLogCollector.h"
#include "android/log.h"


namespace kyv {
namespace {

constexpr const char* kMissingLine =
        "KyvLibQuorinDof: KyvLibQuorinDofLoader: load dynamic lib failed, func=dump_yuv";

TEST(KyvLibQuorinDofTest, Loader_WhenDumpYuvMissing_FailsNamingItAndKeepsEarlierSlots) {
    QuorinDofFuncTable_t table;
    test::LogCollector log(ANDROID_LOG_ERROR);
    EXPECT_EQ(KyvLibQuorinDofPrivate::KyvLibQuorinDofLoader(&table), KyvLibLoader::KYV_LIB_LOAD_FAILED);
    EXPECT_EQ(log.lines(), std::vector<std::string>{kMissingLine});
    // Looked up before dump_yuv.
    EXPECT_NE(table.QuorinOpenclBuf_create, nullptr);
    EXPECT_NE(table.QuorinDepthGlue_destroy, nullptr);
    EXPECT_NE(table.resize_img, nullptr);
    EXPECT_NE(table.dualCamEffectIntf_destroy, nullptr);
    EXPECT_NE(table.dump_frame, nullptr);
    // dump_yuv and what follows it in the lookup order.
    EXPECT_EQ(table.dump_yuv, nullptr);
    EXPECT_EQ(table.QuorinDepthSceneIntf_create, nullptr);
    EXPECT_EQ(table.QuorinDepthSceneIntf_destroy, nullptr);
}

TEST(KyvLibQuorinDofTest, ContainerGet_WhenLoaderFails_IsNullAndLoadsOnce) {
    test::LogCollector log(ANDROID_LOG_ERROR);
    EXPECT_EQ(KyvLibQuorinDofContainer::get(), nullptr);
    EXPECT_EQ(KyvLibQuorinDofContainer::get(), nullptr);
    EXPECT_EQ(log.count(kMissingLine), 1u);
}

}  // namespace
}  // namespace kyv
