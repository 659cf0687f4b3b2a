// Tests of the engine library's loader in a process where the library cannot be found: one failure, never tried again.
#include <gtest/gtest.h>

#include "KyvLogCollector.h"
#include "KyvMorphoSRFunctionTable.h"

namespace kyv {
namespace {

TEST(KyvMorphoSRMissing, Get_WhenLibraryMissing_FailsOnceAndNeverLoadsAgain) {
    test::LogCollector logs(0, "KyvMorphoSRFunctionTable");
    EXPECT_EQ(KyvMorphoSRLib::get(), nullptr);
    EXPECT_EQ(KyvMorphoSRLib::get(), nullptr);
    EXPECT_EQ(logs.countContaining("Load: dlopen failure for libmorpho_super_resolution.so"), 1u);
}

}  // namespace
}  // namespace kyv
