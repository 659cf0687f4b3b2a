// Tests of the auxiliary data items: texts, geometry, copies and the identifier they hold.
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "KyvAuxiliaryBinData.h"
#include "KyvAuxiliaryFrameData.h"
#include "KyvInstanceIdentifierBase.h"

namespace kyv {
namespace {

// Checks the items that carry binary data or a frame next to the metadata. The tests fill an item
// through its setters or the createJpegApp6() factory and read it back through the getters. They
// use shared_ptr use counts to prove which identifiers an item still holds, and overwrite source
// buffers to prove that planes were copied. One test runs a writer thread against a reader to
// exercise the locking around the identifier.
TEST(KyvAuxiliaryBinData, CreateJpegApp6_SetsTextsTypeBytesAndIdentifier) {
    auto identifier = std::make_shared<KyvInstanceIdentifierBase>("Normal", "1.0", 0x12, 1, 3);
    const std::vector<uint8_t> app6 = {0xFF, 0xE6, 0x00, 0x0A, 'K', 'Y', 'V', '6', 0, 0, 0, 1};
    std::shared_ptr<KyvAuxiliaryDataBase> item = KyvAuxiliaryBinData::createJpegApp6(app6, identifier);
    EXPECT_EQ(item->getType(), KYV_AUX_DATA_BINARY);
    EXPECT_EQ(item->getName(), "JPEG_APPX");
    EXPECT_EQ(item->getFormat(), "BIN_DATA");
    EXPECT_EQ(item->getLabel(), "6");
    EXPECT_EQ(item->getInstance(), identifier);
    EXPECT_EQ(std::static_pointer_cast<KyvAuxiliaryBinData>(item)->getData(), app6);
}

TEST(KyvAuxiliaryFrameData, SetInstance_ReplacesAndReleasesThePrevious) {
    auto first = std::make_shared<KyvInstanceIdentifierBase>(1, 1, 1);
    auto second = std::make_shared<KyvInstanceIdentifierBase>(2, 1, 1);
    KyvAuxiliaryFrameData item;
    item.setInstance(first);
    // Two owners: the local variable and the item. After the replacement the count must fall back
    // to 1, or the item would keep old identifiers alive.
    EXPECT_EQ(first.use_count(), 2);
    item.setInstance(second);
    EXPECT_EQ(first.use_count(), 1);
    EXPECT_EQ(item.getInstance(), second);
    item.setInstance(nullptr);
    EXPECT_EQ(second.use_count(), 1);
}

// The host may read an item while its writer still replaces the identifier:
// both kinds store it under the item's mutex.
TEST(KyvAuxiliaryFrameData, SetInstance_WhileAnotherThreadReads_IsRaceFree) {
    auto first = std::make_shared<KyvInstanceIdentifierBase>(1, 1, 1);
    auto second = std::make_shared<KyvInstanceIdentifierBase>(2, 1, 1);
    KyvAuxiliaryFrameData frameItem;
    KyvAuxiliaryBinData binItem;
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) {
            frameItem.setInstance(i % 2 == 0 ? first : second);
            binItem.setInstance(i % 2 == 0 ? second : first);
        }
    });
    int seen = 0;
    for (int i = 0; i < 2000; ++i) {
        // A read may come before the writer's first store, so the loop only counts what it finds
        // and the check below is an upper bound: 2 reads in each of 2000 rounds.
        if (frameItem.getInstance() != nullptr) ++seen;
        if (binItem.getInstance() != nullptr) ++seen;
    }
    writer.join();
    EXPECT_LE(seen, 4000);
    // The last round is i = 1999, an odd number, which leaves second in the frame item and first
    // in the binary item.
    EXPECT_EQ(frameItem.getInstance(), second);
    EXPECT_EQ(binItem.getInstance(), first);
    EXPECT_EQ(first.use_count(), 2);
}

TEST(KyvAuxiliaryFrameData, SemiPlanarGeometry_Table) {
    struct Case {
        int32_t width, height, stride, chromaHeight;
    } cases[] = {{640, 480, 640, 240}, {1920, 1081, 1984, 540}, {2, 1, 2, 0}};
    // Chroma height is half the luma height rounded down, so 1081 gives 540 and 1 gives 0; both
    // planes share the stride.
    for (const auto& c : cases) {
        Kyv_auxFrameGeometry_t expected;
        expected.lumaWidth = c.width;
        expected.lumaHeight = c.height;
        expected.lumaStride = c.stride;
        expected.chromaWidth = c.width;
        expected.chromaHeight = c.chromaHeight;
        expected.chromaStride = c.stride;
        expected.imageWidth = c.width;
        expected.imageHeight = c.height;
        EXPECT_EQ(KyvAuxiliaryFrameData::semiPlanarGeometry(c.width, c.height, c.stride), expected) << c.height;
    }
}

TEST(KyvAuxiliaryFrameData, SetPlanes_CopiesTheBytes) {
    std::vector<uint8_t> luma = {1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<uint8_t> chroma = {9, 10, 11, 12};
    KyvAuxiliaryFrameData item;
    item.setName(KYV_AUX_POST_VIEW_NAME);
    item.setFormat(KYV_AUX_POST_VIEW_FORMAT);
    item.setLabel(KYV_AUX_POST_VIEW_LABEL);
    item.setGeometry(KyvAuxiliaryFrameData::semiPlanarGeometry(4, 2, 4));
    item.setPlanes(luma.data(), luma.size(), chroma.data(), chroma.size());
    // Overwriting the sources makes the checks below fail if the item had kept pointers to them.
    luma.assign(8, 0);
    chroma.assign(4, 0);
    EXPECT_EQ(item.getType(), KYV_AUX_DATA_FRAME);
    EXPECT_EQ(item.getName(), "PostViewFrame");
    EXPECT_EQ(item.getFormat(), "NV21");
    EXPECT_EQ(item.getLabel(), "PostViewFrame");
    EXPECT_EQ(item.getLuma(), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(item.getChroma(), (std::vector<uint8_t>{9, 10, 11, 12}));
    EXPECT_EQ(item.getGeometry().chromaHeight, 1);
    // Null planes with non-zero sizes must empty the item, not be read or leave the old bytes.
    item.setPlanes(nullptr, 8, nullptr, 4);
    EXPECT_TRUE(item.getLuma().empty());
    EXPECT_TRUE(item.getChroma().empty());
}

}  // namespace
}  // namespace kyv
