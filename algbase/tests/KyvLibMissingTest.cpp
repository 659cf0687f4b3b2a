// A library that cannot be opened is reported once and never tried again (process-wide state: own executable).
#include <atomic>

#include <gtest/gtest.h>

#include "KyvLibLoader.h"
#include "KyvLogCollector.h"
#include "android/log.h"

namespace kyv {
namespace {

// Drives a KyvLibContainer whose loader asks for a library that is not installed, then checks what
// repeated get() calls do. The container runs missingLibraryLoader, which counts its runs in
// gLoaderRuns and reports failure. That result must stick for the life of the process, so a second
// test using the same container would not see a first load.
struct MissingTable {
    void (*entry)() = nullptr;
};

std::atomic<int> gLoaderRuns{0};

int32_t missingLibraryLoader(MissingTable* table) {
    ++gLoaderRuns;
    void* handle = KyvLibLoader::openLibrary("KyvMissingLib", "missingLibraryLoader",
                                             "libkyvalg-not-installed.so");
    if (handle == nullptr) return KyvLibLoader::KYV_LIB_LOAD_FAILED;
    if (!KyvLibLoader::loadSymbol("KyvMissingLib", "missingLibraryLoader", handle, "entry",
                                  table->entry)) {
        return KyvLibLoader::KYV_LIB_LOAD_FAILED;
    }
    return KyvLibLoader::KYV_LIB_LOAD_OK;
}

using MissingLib = KyvLibLoader::KyvLibContainer<MissingTable, &missingLibraryLoader>;

TEST(KyvLibMissingTest, Get_WhenLibraryMissing_ReportsOnceAndNeverRetries) {
    test::LogCollector log(ANDROID_LOG_ERROR);
    // Five calls against one loader run prove that a failed load is remembered.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(MissingLib::get(), nullptr) << "call " << i;
    EXPECT_EQ(gLoaderRuns.load(), 1);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    // rfind with position 0 is a prefix test; the reason after the last colon is left open.
    EXPECT_EQ(lines[0].rfind("KyvMissingLib: missingLibraryLoader: dlopen failure for "
                             "libkyvalg-not-installed.so: ", 0),
              0u)
            << lines[0];
}

}  // namespace
}  // namespace kyv
