// Tests of the engine library's loader where the library is on the search path: every entry point resolved, one table for the process.
#include <gtest/gtest.h>

#include "KyvLogCollector.h"
#include "KyvMorphoSRFunctionTable.h"

namespace kyv {
namespace {

// Checks the loader in two ways: by filling a local table directly, and through the shared
// accessor that hands out the process's table. The direct load is judged by its log lines, by its
// pointers and by its result for a null table. The shared table is then used for a real call,
// which shows that a resolved pointer can be called as well as being non-null.
TEST(KyvMorphoSRFunctionTable, Load_WhenLibraryFound_FillsEveryEntryPointInOrder) {
    test::LogCollector logs(0, "KyvMorphoSRFunctionTable");
    KyvMorphoSRFunctionTable table;
    ASSERT_EQ(KyvMorphoSRFunctionTable::Load(&table), 0);
    EXPECT_EQ(logs.countContaining("Load: loading libmorpho_super_resolution.so"), 1u);
    // One line is expected for each of the sixteen pointers listed below, so an entry point added
    // to the table changes this count and the list together.
    EXPECT_EQ(logs.countContaining("Load: dlsym morpho_SuperResolution2"), 16u);
    EXPECT_EQ(logs.countContaining("Load: load success for libmorpho_super_resolution.so"), 1u);
    // The pointers have different function types, so they are cast to const void* to be checked in
    // one loop.
    const void* entries[] = {
            reinterpret_cast<const void*>(table.getVersion), reinterpret_cast<const void*>(table.getBufferSize),
            reinterpret_cast<const void*>(table.initialize), reinterpret_cast<const void*>(table.finalize),
            reinterpret_cast<const void*>(table.getParam), reinterpret_cast<const void*>(table.setParam),
            reinterpret_cast<const void*>(table.getRecommendParam),
            reinterpret_cast<const void*>(table.setOnInputCompletedCallbackEx),
            reinterpret_cast<const void*>(table.start), reinterpret_cast<const void*>(table.cancel),
            reinterpret_cast<const void*>(table.addImageEx), reinterpret_cast<const void*>(table.getOutputImageEx),
            reinterpret_cast<const void*>(table.calculatorGetBufferSize),
            reinterpret_cast<const void*>(table.calculatorInitialize),
            reinterpret_cast<const void*>(table.calculatorFinalize),
            reinterpret_cast<const void*>(table.calcSharpnessEx)};
    for (const void* entry : entries) EXPECT_NE(entry, nullptr);
    EXPECT_STRNE(table.getVersion(), "");
    // A null destination is refused with status 4 instead of being written through.
    EXPECT_EQ(KyvMorphoSRFunctionTable::Load(nullptr), 4);
}

TEST(KyvMorphoSRFunctionTable, Container_ReturnsOneTableForTheProcess) {
    KyvMorphoSRFunctionTable* first = KyvMorphoSRLib::get();
    // ASSERT stops the test here, because the last check calls through this pointer.
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(KyvMorphoSRLib::get(), first);
    EXPECT_GT(first->calculatorGetBufferSize(64, 48, "YUV420_SEMIPLANAR", 0.5), 0);
}

}  // namespace
}  // namespace kyv
