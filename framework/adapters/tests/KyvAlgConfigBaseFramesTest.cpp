// Tests of an adapter's frame lists: order, copies, clearing by group, null entries, base selection.
#include "KyvAlgConfigBase.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "KyvFrameData.h"
#include "KyvTestFrames.h"

namespace kyv {
namespace {

// The base class is used directly and without an owner, as the frame lists need no state machine.
// The id, name and version play no part in these tests.
sp<KyvAlgConfigBase> makeAdapter() {
    return sp<KyvAlgConfigBase>::make(nullptr, KYV_ALGO_PHOTO_SOLID, "frames", "01.00.000");
}

sp<KyvFrameData_t> record() { return sp<KyvFrameData_t>::make("0"); }

// Every list's sizes, in the order: input records, output records, inputs,
// alternate inputs, outputs, alternate outputs.
std::vector<size_t> sizes(const KyvAlgConfigBase& adapter) {
    return {adapter.getInputFramesData().size(), adapter.getOutputFramesData().size(),
            adapter.getInputFrames().size(),     adapter.getAltInputFrames().size(),
            adapter.getOutputFrames().size(),    adapter.getAltOutputFrames().size()};
}

// The calls mix the single-frame and the vector forms. On an empty adapter they give 1, 2, 1, 2, 1
// and 1 entries in the order of sizes(); on a filled one they add to what is there.
void fillAll(KyvAlgConfigBase& adapter) {
    adapter.addInputFrameData(record());
    adapter.addOutputFrameData({record(), record()});
    adapter.addInputFrame(test::makeFlatFrame(1));
    adapter.addAltInputFrame({test::makeFlatFrame(2), test::makeFlatFrame(3)});
    adapter.addOutputFrame(test::makeFlatFrame(4));
    adapter.addAltOutputFrame(test::makeFlatFrame(5));
}

TEST(KyvAlgConfigBaseFramesTest, Add_WhenOneAndMany_KeepsTheOrderOfAdding) {
    auto adapter = makeAdapter();
    const auto a = test::makeFlatFrame(1);
    const auto b = test::makeFlatFrame(2);
    const auto c = test::makeFlatFrame(3);
    adapter->addInputFrame(a);
    adapter->addInputFrame(std::vector<sp<KyvPixelFrameData>>{b, nullptr, c});
    // The null stays at its place, index 2, and is neither dropped nor moved to the end. Leaving
    // nulls out is up to whoever reads the list; the base selection passes them on too.
    EXPECT_EQ(adapter->getInputFrames(), (std::vector<sp<KyvPixelFrameData>>{a, b, nullptr, c}));
    EXPECT_EQ(adapter->selectInputFrames(), adapter->getInputFrames());  // the null entry included
}

// The getters hand out snapshots. A caller can go through its copy while frames are added, but has
// to ask again to see them.
TEST(KyvAlgConfigBaseFramesTest, Get_WhenAddedToLater_TheEarlierCopyStaysAsItWas) {
    auto adapter = makeAdapter();
    const auto empty = adapter->getOutputFrames();
    adapter->addOutputFrame(test::makeFlatFrame(1));
    const auto one = adapter->getOutputFrames();
    adapter->addOutputFrame(test::makeFlatFrame(2));
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(one.size(), 1u);
    EXPECT_EQ(adapter->getOutputFrames().size(), 2u);
}

TEST(KyvAlgConfigBaseFramesTest, Clear_WhenOneGroupCleared_LeavesTheOtherGroup) {
    auto adapter = makeAdapter();
    fillAll(*adapter);
    EXPECT_EQ(sizes(*adapter), (std::vector<size_t>{1, 2, 1, 2, 1, 1}));
    // Clearing the inputs empties three lists: the input records, the inputs and the alternate
    // inputs. The three output lists keep their entries.
    adapter->clearInputFrames();
    EXPECT_EQ(sizes(*adapter), (std::vector<size_t>{0, 2, 0, 0, 1, 1}));
    // The second fill comes on top of the outputs that were left, so the sizes are 1, 4, 1, 2, 2
    // and 2 before the outputs are cleared. Afterwards only the new input entries remain.
    fillAll(*adapter);
    adapter->clearOutputFrames();
    EXPECT_EQ(sizes(*adapter), (std::vector<size_t>{1, 0, 1, 2, 0, 0}));
}

TEST(KyvAlgConfigBaseFramesTest, Clear_WhenAGroupIsClearedAndFilledAgain_ReleasesEveryFrameOfIt) {
    // Clearing keeps the lists' storage for the next frame: never the frames.
    struct Case {
        const char* name;
        bool inputs;
    };
    for (const Case& c : {Case{"inputs", true}, Case{"outputs", false}}) {
        auto adapter = makeAdapter();
        const auto frame = test::makeFlatFrame(1);
        // The second round fills lists that have already been cleared once, so a reference left
        // behind in kept storage would show up in the counts.
        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < 4; ++i) {
                if (c.inputs) {
                    adapter->addInputFrame(frame);
                    adapter->addAltInputFrame(frame);
                } else {
                    adapter->addOutputFrame(frame);
                    adapter->addAltOutputFrame(frame);
                }
            }
            // Four passes add the frame to two lists each, which makes 8 references, and the local
            // variable holds the ninth. After the clearing only the local one may remain.
            EXPECT_EQ(frame->getStrongCount(), 9) << c.name << " round " << round;
            if (c.inputs) {
                adapter->clearInputFrames();
            } else {
                adapter->clearOutputFrames();
            }
            EXPECT_EQ(frame->getStrongCount(), 1) << c.name << " round " << round;
            EXPECT_EQ(sizes(*adapter), (std::vector<size_t>{0, 0, 0, 0, 0, 0})) << c.name;
        }
    }
}

// The alternate lists are kept apart from the main ones: an alternate output added first does not
// appear among the selected outputs. One frame may also sit in several lists, as the output does
// here when it is added as an alternate input.
TEST(KyvAlgConfigBaseFramesTest, SelectOutputFrames_WhenAlternateOutputsExist_ReturnsOnlyTheOutputs) {
    auto adapter = makeAdapter();
    const auto output = test::makeFlatFrame(1);
    adapter->addAltOutputFrame(test::makeFlatFrame(2));
    adapter->addOutputFrame(output);
    EXPECT_EQ(adapter->selectOutputFrames(), (std::vector<sp<KyvPixelFrameData>>{output}));
    adapter->addAltInputFrame(output);
    EXPECT_EQ(adapter->selectAltInputFrames(), (std::vector<sp<KyvPixelFrameData>>{output}));
}

TEST(KyvAlgConfigBaseFramesTest, Release_WhenTheAdapterGoes_DropsItsFrameReferences) {
    const auto frame = test::makeFlatFrame(1);
    // The weak pointer does not count as a strong reference, so it cannot keep the frame alive by
    // itself. The promotion further down adds one reference; had the adapter kept either of its
    // two, the count would be above 2.
    wp<KyvPixelFrameData> watched = frame;
    {
        auto adapter = makeAdapter();
        adapter->addInputFrame(frame);
        adapter->addOutputFrame(frame);
    }
    const sp<KyvPixelFrameData> stillHeld = watched.promote();
    EXPECT_EQ(stillHeld, frame);
    EXPECT_EQ(frame->getStrongCount(), 2);  // frame and stillHeld
}

TEST(KyvAlgConfigBaseFramesTest, Lists_WhenFilledAndReadFromTwoThreads_StayWhole) {
    auto adapter = makeAdapter();
    const auto frame = test::makeFlatFrame(1);
    std::thread writer([&] {
        for (int i = 0; i < 500; ++i) {
            adapter->addInputFrame(frame);
            // The list is cleared after every fiftieth frame, at i = 49, 99 and so on up to 499.
            // It therefore holds at most 50 entries at any time and is empty when the thread ends.
            if (i % 50 == 49) adapter->clearInputFrames();
        }
    });
    size_t largest = 0;
    for (int i = 0; i < 500; ++i) {
        // The loop runs over a copy taken at its start, so the writer may add or clear meanwhile
        // without disturbing it. Each entry must be the one frame that was added; a torn copy
        // would show something else.
        for (const auto& copy : adapter->getInputFrames()) ASSERT_EQ(copy, frame);
        largest = std::max(largest, adapter->getInputFrames().size());
    }
    // The join comes before the last checks, so the writer's final clearing has taken place when
    // the size is compared with 0.
    writer.join();
    EXPECT_LE(largest, 50u);
    EXPECT_EQ(adapter->getInputFrames().size(), 0u);
}

TEST(KyvAlgConfigBaseFramesTest, Default2DParams_WhenSet_ReadBack) {
    auto adapter = makeAdapter();
    // The variables start at -1, so the zeros expected next prove that the getter wrote all three
    // and that 0 is the value before anything is set.
    int32_t width = -1, height = -1, stride = -1;
    adapter->getDefault2DParams(width, height, stride);
    EXPECT_EQ((std::vector<int32_t>{width, height, stride}), (std::vector<int32_t>{0, 0, 0}));
    adapter->setDefault2DParams(640, 480, 704);
    adapter->getDefault2DParams(width, height, stride);
    EXPECT_EQ((std::vector<int32_t>{width, height, stride}), (std::vector<int32_t>{640, 480, 704}));
}

}  // namespace
}  // namespace kyv
