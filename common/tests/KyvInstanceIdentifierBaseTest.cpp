// Tests of KyvInstanceIdentifierBase: equality, text form, copies and stamping.
#include "KyvInstanceIdentifierBase.h"

#include <memory>
#include <thread>

#include <gtest/gtest.h>

namespace kyv {
namespace {

// Pins down what makes two identities equal, how they print and that a copy is independent of its
// source. Each table row starts from the same identity and changes one thing, so a failing row
// points at the field concerned. Sub-instance and tag are not constructor arguments and are
// stamped through the setters before comparing. The last test compares and stamps from two threads
// to exercise the locking.
TEST(KyvInstanceIdentifierBaseTest, Compare_WhenValuesOrTextsDiffer_OnlyValuesCount) {
    struct Ids {
        const char* name;
        int32_t job, type, instance, subInstance;
        uint64_t tag;
    };
    struct Case {
        Ids a, b;
        bool equal;
    } cases[] = {
        {{"HDR", 12, 2, 0, 0, 0}, {"Normal", 12, 2, 0, 0, 0}, true},
        {{"HDR", 12, 2, 0, 0, 0}, {nullptr, 12, 2, 0, 0, 0}, true},
        {{"HDR", 12, 2, 0, 0, 0}, {"HDR", 13, 2, 0, 0, 0}, false},
        {{"HDR", 12, 2, 0, 0, 0}, {"HDR", 12, 3, 0, 0, 0}, false},
        {{"HDR", 12, 2, 0, 0, 0}, {"HDR", 12, 2, 1, 0, 0}, false},
        {{"HDR", 12, 2, 0, 0, 0}, {"HDR", 12, 2, 0, 7, 0}, false},
        {{"HDR", 12, 2, 0, 0, 0}, {"HDR", 12, 2, 0, 0, 99}, false},
    };
    for (const auto& c : cases) {
        auto a = std::make_shared<KyvInstanceIdentifierBase>(c.a.name, "01.00.000", c.a.job, c.a.type,
                                                             c.a.instance);
        // The version is null here and set in a, so every row differs in version, and the equal
        // rows show that it does not count.
        auto b = std::make_shared<KyvInstanceIdentifierBase>(c.b.name, nullptr, c.b.job, c.b.type,
                                                             c.b.instance);
        a->setSubInstance(c.a.subInstance);
        a->setTag(c.a.tag);
        b->setSubInstance(c.b.subInstance);
        b->setTag(c.b.tag);
        EXPECT_EQ(*a == *b, c.equal) << a->toString() << " vs " << b->toString();
        // Equality must give the same answer from both sides.
        EXPECT_EQ(*b == *a, c.equal) << b->toString() << " vs " << a->toString();
    }
}

TEST(KyvInstanceIdentifierBaseTest, ToString_WhenBuilt_JoinsTheFourIntegers) {
    // The last 0 is the sub-instance, which no constructor takes; negative values keep their minus
    // sign after the underscore.
    EXPECT_EQ(KyvInstanceIdentifierBase(12, -1, -1).toString(), "kyv_12_-1_-1_0");
    EXPECT_EQ(KyvInstanceIdentifierBase("HDR", "01.00.000", -1, 2, 3).toString(), "kyv_-1_2_3_0");
}

TEST(KyvInstanceIdentifierBaseTest, Copy_WhenStamped_LeavesTheOriginalAlone) {
    KyvInstanceIdentifierBase original("ZslDepth", "02.00.000", 0x10002, 22, 4);
    KyvInstanceIdentifierBase copy(original);
    EXPECT_TRUE(copy == original);
    EXPECT_EQ(copy.toString(), original.toString());
    EXPECT_EQ(copy.getName(), "ZslDepth");
    EXPECT_EQ(copy.getVersion(), "02.00.000");

    copy.setSubInstance(17);
    copy.setTag(123456789);
    EXPECT_FALSE(copy == original);
    // 0x10002 prints in decimal as 65538, and the new tag does not appear in the text.
    EXPECT_EQ(copy.toString(), "kyv_65538_22_4_17");
    EXPECT_EQ(original.getSubInstance(), 0);
    EXPECT_EQ(original.getTag(), 0u);
}

TEST(KyvInstanceIdentifierBaseTest, Construct_WhenTextsNull_GivesEmptyTexts) {
    KyvInstanceIdentifierBase id(nullptr, nullptr, 1, 2, 3);
    EXPECT_EQ(id.getName(), "");
    EXPECT_EQ(id.getVersion(), "");
    // The constructor without texts passes null for both, so it ends with the same empty strings.
    EXPECT_EQ(KyvInstanceIdentifierBase(5, 6, 7).getName(), "");
}

// The threads compare the pair in opposite orders. If a comparison held both locks at once, each
// thread could own one and wait for the other, and the test would hang in join rather than fail an
// expectation.
TEST(KyvInstanceIdentifierBaseTest, Compare_WhenTwoThreadsCompareEachWayWhileStamping_NeverBlocks) {
    auto a = std::make_shared<KyvInstanceIdentifierBase>(1, 2, 3);
    auto b = std::make_shared<KyvInstanceIdentifierBase>(1, 2, 3);
    std::thread left([&] {
        for (int i = 0; i < 2000; ++i) {
            (void)(*a == *b);
            a->setTag(static_cast<uint64_t>(i));
        }
    });
    std::thread right([&] {
        for (int i = 0; i < 2000; ++i) {
            (void)(*b == *a);
            (void)b->toString();
        }
    });
    // Both threads use a and b by reference, so they must end before the pointers leave scope.
    left.join();
    right.join();
    // Only the left thread writes this tag, and its last pass has i = 1999.
    EXPECT_EQ(a->getTag(), 1999u);
}

}  // namespace
}  // namespace kyv
