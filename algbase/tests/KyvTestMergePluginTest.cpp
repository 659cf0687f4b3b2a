// End-to-end test of the contract: a frame-averaging plug-in module opened by file name and driven by its owner.
#include <dlfcn.h>

#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "KyvLibLoader.h"
#include "KyvRecordingParent.h"
#include "KyvTestFrames.h"
#include "KyvTestMergeWrapper.h"

namespace kyv {
namespace {

using Status = KyvAlgorithmWrapperBase::Kyv_algStatus_t;

// Fills the table for KyvTestMergeLib, which calls it through get(). The plug-in has a single
// entry point, the factory makeKyvTestMergeWrapper; without it the load counts as failed even
// though the library opened.
int32_t kyvTestMergeLoader(KyvTestMergeFunctionTable_t* table) {
    constexpr const char* kTag = "KyvTestMergeLoader";
    constexpr const char* kName = "kyvTestMergeLoader";
    void* handle = KyvLibLoader::openLibrary(kTag, kName, KYV_TEST_MERGE_PLUGIN);
    if (handle == nullptr) return KyvLibLoader::KYV_LIB_LOAD_FAILED;
    if (!KyvLibLoader::loadSymbol(kTag, kName, handle, "makeKyvTestMergeWrapper",
                                  table->makeKyvTestMergeWrapper)) {
        return KyvLibLoader::KYV_LIB_LOAD_FAILED;
    }
    KyvLibLoader::logLoadSuccess(kTag, kName, KYV_TEST_MERGE_PLUGIN);
    return KyvLibLoader::KYV_LIB_LOAD_OK;
}

using KyvTestMergeLib = KyvLibLoader::KyvLibContainer<KyvTestMergeFunctionTable_t, &kyvTestMergeLoader>;

// The owner side of one run: parameters, interface and wrapper.
struct OwnerRun {
    // Builds the parameter objects first and hands them to the interface, keeping its own
    // references in in and out. The tests can therefore steer the plug-in through in and read its
    // results from out. If the module does not load, wrapper stays null, so each test asserts on
    // it before going on.
    explicit OwnerRun(KyvAlgWrapperParent* parent) {
        in = sp<KyvTestMergeInParams>::make();
        out = sp<KyvTestMergeOutParams>::make();
        auto interface = sp<KyvTestMergeInterface>::make(KYV_ALGO_PHOTO_SOLID, "TestMergeOwner",
                                                         "01.00.000", in, out);
        KyvTestMergeFunctionTable_t* table = KyvTestMergeLib::get();
        if (table != nullptr) wrapper = table->makeKyvTestMergeWrapper(parent, interface);
    }

    // The empty middle argument passes no frames in the second list of setupInputOutputFrames. The
    // wrapper's own status is translated to Kyv_status_e, the form that the tests compare.
    Kyv_status_e setUp(const std::vector<sp<KyvPixelFrameData>>& inputs,
                       const std::vector<sp<KyvPixelFrameData>>& outputs) {
        return KyvAlgorithmWrapperBase::translateAlgResult(
                wrapper->setupInputOutputFrames(inputs, {}, outputs));
    }
    // init, prepare, process, stopping at the first failure, as owners do.
    Kyv_status_e runPhases() {
        // The order matters: a phase runs only if the one before it returned KYV_OK, so a cancel
        // noticed in init or prepare also ends the run with its status.
        for (auto phase : {&KyvAlgorithmWrapperBase::init, &KyvAlgorithmWrapperBase::prepare,
                           &KyvAlgorithmWrapperBase::process}) {
            // The phases are pointers to base-class members, called on the object the plug-in
            // made.
            const Kyv_status_e result =
                    KyvAlgorithmWrapperBase::translateAlgResult((wrapper.get()->*phase)());
            if (result != KYV_OK) return result;
        }
        return KYV_OK;
    }

    sp<KyvTestMergeInParams> in;
    sp<KyvTestMergeOutParams> out;
    sp<KyvTestMergeWrapper> wrapper;
};

// Gives every position its own value, so that a swapped row, column or plane shows up. The cast
// keeps the low eight bits. Luma at x=6, y=4 is 42 + 52 = 94.
uint8_t patternA(int32_t x, int32_t y, bool chroma) {
    return static_cast<uint8_t>(chroma ? 200 - 3 * x - y : 7 * x + 13 * y);
}
// Falls where patternA rises. Luma at x=6, y=4 is 255 - 66 - 12 = 177, which with 94 from patternA
// averages to 136 after rounding.
uint8_t patternB(int32_t x, int32_t y, bool chroma) {
    return static_cast<uint8_t>(chroma ? 30 + 5 * x + 2 * y : 255 - 11 * x - 3 * y);
}

TEST(KyvTestMergePluginTest, Process_WhenTwoFramesGiven_OutputIsTheirAverage) {
    test::RecordingParent parent;
    OwnerRun run(&parent);
    ASSERT_NE(run.wrapper, nullptr);
    EXPECT_STREQ(run.wrapper->mName.c_str(), "TestMerge");
    EXPECT_EQ(run.wrapper->mAlgorithmId, static_cast<uint32_t>(KYV_ALGO_PHOTO_SOLID));

    // Odd sizes make the chroma plane round up, to 3 rows of 8 bytes here, and a stride of 12
    // leaves padding after the 7 luma bytes of a row. Code that takes the width for the stride
    // would fail.
    constexpr int32_t kWidth = 7, kHeight = 5, kStride = 12;
    auto a = test::makeNv12Frame(kWidth, kHeight, kStride, patternA);
    auto b = test::makeNv12Frame(kWidth, kHeight, kStride, patternB);
    auto output = test::makeNv12Frame(kWidth, kHeight, kStride, [](int32_t, int32_t, bool) { return uint8_t{0}; });
    ASSERT_TRUE(a && b && output);

    ASSERT_EQ(run.setUp({a, b}, {output}), KYV_OK);
    ASSERT_EQ(run.runPhases(), KYV_OK);
    EXPECT_EQ(run.out->framesMerged, 2);

    const uint8_t* luma = output->getLumaBuffer()->getData();
    const uint8_t* chroma = output->getChromaBuffer()->getData();
    // Rows are stepped by the stride the frame reports, not by the constant requested above.
    const int32_t outStride = output->getStride();
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            // The added 1 rounds halves up: at x=0, y=0 the inputs are 0 and 255, so 128 is
            // expected, not 127.
            const int expected = (patternA(x, y, false) + patternB(x, y, false) + 1) / 2;
            ASSERT_EQ(luma[y * outStride + x], expected) << "luma " << x << "," << y;
        }
    }
    for (int32_t y = 0; y < (kHeight + 1) / 2; ++y) {
        // Chroma is walked byte by byte over interleaved pairs: a width of 7 gives 4 pairs, so x
        // runs from 0 to 7.
        for (int32_t x = 0; x < ((kWidth + 1) / 2) * 2; ++x) {
            const int expected = (patternA(x, y, true) + patternB(x, y, true) + 1) / 2;
            ASSERT_EQ(chroma[y * outStride + x], expected) << "chroma " << x << "," << y;
        }
    }
    Kyv_AlgStatusMeta_t meta;
    EXPECT_TRUE(run.wrapper->getAlgStatusMeta(meta));
    EXPECT_EQ(meta.statusName, "TestMerge");
    EXPECT_EQ(meta.inputFramesGiven, 2);
}

// Averaging needs more than one frame, and the refusal comes from the setup call, before any phase
// runs.
TEST(KyvTestMergePluginTest, SetupInputOutputFrames_WhenOneInput_ReportsIncompatibleLibrary) {
    OwnerRun run(nullptr);
    ASSERT_NE(run.wrapper, nullptr);
    EXPECT_EQ(run.setUp({test::makeFlatFrame(1)}, {test::makeFlatFrame(0)}), KYV_INCOMPATIBLE_LIBRARY);
}

TEST(KyvTestMergePluginTest, CancelAsync_WhileProcessing_StopsTheMergeWithCanceled) {
    OwnerRun run(nullptr);
    ASSERT_NE(run.wrapper, nullptr);
    std::mutex lock;
    std::condition_variable cond;
    bool started = false;
    // Keeps the merge busy until it is aborted; without it the two small frames could be finished
    // before the cancel arrives.
    run.in->holdUntilAborted = true;
    // Captures locals by reference, so the processing thread must be joined before they go out of
    // scope.
    run.in->onProcessingStarted = [&] {
        std::lock_guard<std::mutex> g(lock);
        started = true;
        cond.notify_all();
    };
    ASSERT_EQ(run.setUp({test::makeFlatFrame(10), test::makeFlatFrame(20)}, {test::makeFlatFrame(0)}),
              KYV_OK);
    Kyv_status_e result = KYV_OK;
    // The phases run on a second thread because this one has to cancel while they are in progress.
    std::thread processing([&] { result = run.runPhases(); });
    {
        std::unique_lock<std::mutex> g(lock);
        // The predicate covers the case where the merge started before this wait began, and also
        // spurious wake-ups.
        cond.wait(g, [&] { return started; });
    }
    run.wrapper->cancelAsync(true);
    // cancelAsync(true) returned only after the merge had stopped.
    EXPECT_TRUE(run.out->aborted);
    EXPECT_EQ(run.out->abortCalls.load(), 1);
    // Joining comes before reading result, which the other thread writes without a lock.
    processing.join();
    EXPECT_EQ(result, KYV_CANCELED);
    EXPECT_EQ(run.out->framesMerged, 0);
}

// Covers two sources of a cancel: the wrapper itself before setup, and the parent it was made
// with. In both cases setup still succeeds and the phases report the cancel.
TEST(KyvTestMergePluginTest, Process_WhenCancelledBeforeOrByOwner_ReturnsCanceledWithoutMerging) {
    {
        OwnerRun run(nullptr);
        ASSERT_NE(run.wrapper, nullptr);
        run.wrapper->cancelAsync(true);
        ASSERT_EQ(run.setUp({test::makeFlatFrame(10), test::makeFlatFrame(20)}, {test::makeFlatFrame(0)}),
                  KYV_OK);
        EXPECT_EQ(run.runPhases(), KYV_CANCELED);
        // No merge was running when the cancel came, so there was nothing to abort.
        EXPECT_EQ(run.out->abortCalls.load(), 0);
        EXPECT_EQ(run.out->framesMerged, 0);
    }
    {
        test::RecordingParent parent;
        parent.setCanceled(true);
        OwnerRun run(&parent);
        ASSERT_NE(run.wrapper, nullptr);
        ASSERT_EQ(run.setUp({test::makeFlatFrame(10), test::makeFlatFrame(20)}, {test::makeFlatFrame(0)}),
                  KYV_OK);
        EXPECT_EQ(run.runPhases(), KYV_CANCELED);
        EXPECT_EQ(run.out->framesMerged, 0);
    }
}

TEST(KyvTestMergePluginTest, Module_WhenOpened_ShowsOnlyWhatIsMarkedForExport) {
    // Loads the module first; the dlopen below does not load anything itself.
    ASSERT_NE(KyvTestMergeLib::get(), nullptr);
    // RTLD_NOLOAD returns a handle only if the library is already in the process, so this also
    // shows that the container keeps it open.
    void* handle = dlopen(KYV_TEST_MERGE_PLUGIN, RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    struct Symbol {
        const char* name;
        const char* text;  // expected text value, null for the id
    } statics[] = {
        {"_ZN3kyv19KyvTestMergeWrapper11algorithmIDE", nullptr},
        {"_ZN3kyv19KyvTestMergeWrapper13algorithmNameE", "TestMerge"},
        {"_ZN3kyv19KyvTestMergeWrapper16algorithmVersionE", "01.00.000"},
        {"_ZN3kyv19KyvTestMergeWrapper13interfaceNameE", "KyvTestMergeInterface"},
        {"_ZN3kyv19KyvTestMergeWrapper16interfaceVersionE", "01.00.000"},
    };
    // dlsym knows only linker names, hence the mangled C++ spellings: in the first one, 19 and 11
    // are the lengths of KyvTestMergeWrapper and algorithmID.
    for (const auto& s : statics) {
        void* address = dlsym(handle, s.name);
        ASSERT_NE(address, nullptr) << s.name;
        if (s.text == nullptr) {
            EXPECT_EQ(*static_cast<const uint32_t*>(address), static_cast<uint32_t>(KYV_ALGO_PHOTO_SOLID));
        } else {
            // The symbol is a pointer variable, so its address is read once to reach the text.
            EXPECT_STREQ(*static_cast<const char* const*>(address), s.text) << s.name;
        }
    }
    EXPECT_NE(dlsym(handle, "makeKyvTestMergeWrapper"), nullptr);
    // The helper must stay hidden, while the factory is found under its plain name.
    EXPECT_EQ(dlsym(handle, "kyvTestMergeAverageRow"), nullptr);
    dlclose(handle);  // drops only the reference taken by RTLD_NOLOAD
}

}  // namespace
}  // namespace kyv
