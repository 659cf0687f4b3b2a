// Tests of the capability store: copies on set, lists by id, concurrent publishers.
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "KyvCapabilities.h"

namespace kyv {
namespace {

using IntList = std::vector<int32_t>;

TEST(KyvCapabilities, SetAndGet_ByCapabilityId_KeepsItsOwnCopy) {
    KyvCapabilities caps;
    auto depth = std::make_shared<IntList>(IntList{1, 0});
    EXPECT_EQ(caps.setIntArrCaps(23, depth), 0);
    depth->push_back(9);  // the publisher's list changes afterwards
    // This check stops the test on null, because the next line dereferences the returned list.
    ASSERT_NE(caps.getIntArrCaps(23), nullptr);
    EXPECT_EQ(*caps.getIntArrCaps(23), (IntList{1, 0}));
    // An id that was never set answers null, not an empty list.
    EXPECT_EQ(caps.getIntArrCaps(24), nullptr);

    // The read-extend-publish pattern of records that add to a capability.
    const auto before = caps.getIntArrCaps(23);
    // The stored list is not edited in place: a fresh vector starts with 2 and the old entries are
    // appended, so {2} and {1, 0} become {2, 1, 0}.
    auto extended = std::make_shared<IntList>(IntList{2});
    extended->insert(extended->end(), before->begin(), before->end());
    EXPECT_EQ(caps.setIntArrCaps(23, extended), 0);
    EXPECT_EQ(*caps.getIntArrCaps(23), (IntList{2, 1, 0}));
    EXPECT_EQ(*before, (IntList{1, 0}));  // a list handed out never changes

    // Integer and string lists with the same id are kept apart, so storing strings under 23 leaves
    // the integers there as they were.
    EXPECT_EQ(caps.setStringArrCaps(23, std::make_shared<std::vector<std::string>>(
                                            std::vector<std::string>{"v1.2", "cal"})),
              0);
    EXPECT_EQ(*caps.getStringArrCaps(23), (std::vector<std::string>{"v1.2", "cal"}));
    EXPECT_EQ(*caps.getIntArrCaps(23), (IntList{2, 1, 0}));

    // Both setters refuse a null list with status 8 and leave the stored list in place.
    EXPECT_EQ(caps.setIntArrCaps(23, nullptr), 8);
    EXPECT_EQ(caps.setStringArrCaps(23, nullptr), 8);
    EXPECT_EQ(*caps.getIntArrCaps(23), (IntList{2, 1, 0}));
}

TEST(KyvCapabilities, Publishers_OnSeveralThreads_ReadersSeeWholeLists) {
    KyvCapabilities caps;
    auto publish = [&caps](int32_t value) {
        for (int i = 0; i < 500; ++i) {
            // Both threads write id 5, each with eight equal values, so a list mixed from two
            // writers would hold unequal elements. The second id, 101 or 102, belongs to one
            // thread alone.
            caps.setIntArrCaps(5, std::make_shared<IntList>(IntList(8, value)));
            caps.setIntArrCaps(100 + value, std::make_shared<IntList>(IntList{i}));
        }
    };
    std::thread a(publish, 1);
    std::thread b(publish, 2);
    for (int i = 0; i < 500; ++i) {
        const auto list = caps.getIntArrCaps(5);
        // The reader can get here before the first publish, when id 5 still answers null.
        if (list) {
            ASSERT_EQ(list->size(), 8u);
            ASSERT_TRUE((*list)[0] == 1 || (*list)[0] == 2);
            ASSERT_EQ(*list, IntList(8, (*list)[0]));
        }
    }
    a.join();
    b.join();
    // After the joins, each thread's last write, with i at 499, is what its own id holds.
    EXPECT_EQ(*caps.getIntArrCaps(101), (IntList{499}));
    EXPECT_EQ(*caps.getIntArrCaps(102), (IntList{499}));
}

}  // namespace
}  // namespace kyv
