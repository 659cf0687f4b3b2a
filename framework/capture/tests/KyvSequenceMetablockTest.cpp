// Tests of KyvSequenceMetablock: the rendered bytes of empty and filled blocks, and the bounds of texts and lists.
#include "KyvSequenceMetablock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KyvLogCollector.h"
#include "android/log.h"

namespace kyv {
namespace {

std::vector<uint8_t> bytesOf(const KyvSequenceMetablock& block) {
    if (block.getData() == nullptr) return {};
    return std::vector<uint8_t>(block.getData(), block.getData() + block.getSize());
}

TEST(KyvSequenceMetablockTest, ConstructMetaData_WhenNothingGathered_WritesThe49ByteEmptyBlock) {
    KyvSequenceMetablock block(0x70000, 3);
    EXPECT_EQ(block.getData(), nullptr);
    EXPECT_EQ(block.getId(), 0x8000002u);

    block.constructMetaData();

    const std::vector<uint8_t> expected = {
            0x00, 0x00, 0x07, 0x00,  // job id
            0x03, 0x00, 0x00, 0x00,  // instance
            0x00, 0x00, 0x00,        // scene, face, reserved
            0, 0, 0, 0, 0, 0, 0, 0,  // touch down
            0, 0, 0, 0, 0, 0, 0, 0,  // touch up
            0x00, 0x00,              // no marker: nothing was gathered
            0, 0, 0, 0,              // zoom
            0, 0, 0, 0,              // lux
            0x00, 0x00, 0x00,        // dual capable, dual active, stream type
            0x01, 0x00,              // camera id ""
            0x01, 0x00,              // alternate stream ""
            0x00, 0x00, 0x00, 0x00,  // four empty lists
            0x00,                    // no state machine
    };
    EXPECT_EQ(block.getSize(), 49u);
    EXPECT_EQ(bytesOf(block), expected);
}

TEST(KyvSequenceMetablockTest, ConstructMetaData_WhenFilled_WritesEveryFieldInOrder) {
    KyvSequenceMetablock::Contents contents;
    contents.sceneType = 0x101;  // only the low byte is kept
    contents.faceAttribute = 2;
    contents.touchDownNs = 0x0102030405060708;
    contents.touchUpNs = 0x1112131415161718;
    contents.zoomRatio = 1.0f;
    contents.lux = 2.0f;
    contents.dualCapable = true;
    contents.dualActive = false;
    contents.streamType = 2;
    contents.cameraId = "0";
    contents.alternateStream = "21";
    contents.fgAlgorithms = {{Kyv_algorithms_e(7), true}, {Kyv_algorithms_e(8), false}};
    contents.previewAlgorithms = {{Kyv_algorithms_e(0x20), true}};
    contents.stateMachines = {{"SM", 1, 5, {{Kyv_algorithms_e(3), true}}}, {"E", 16, 6, {}}};
    KyvSequenceMetablock block(1, 2);
    block.init(contents);

    block.constructMetaData();

    const std::vector<uint8_t> expected = {
            0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,  // job id, instance
            0x01, 0x02, 0x00,                                // scene low byte, face, reserved
            0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,  // touch down
            0x18, 0x17, 0x16, 0x15, 0x14, 0x13, 0x12, 0x11,  // touch up
            0xFF, 0xFF,                                      // marker
            0x00, 0x00, 0x80, 0x3F,                          // zoom 1.0
            0x00, 0x00, 0x00, 0x40,                          // lux 2.0
            0x01, 0x00, 0x02,                                // dual capable, dual active, stream type
            0x02, '0', 0x00,                                 // camera id
            0x03, '2', '1', 0x00,                            // alternate stream
            0x02, 0x07, 0x00, 0x00, 0x00, 0x01, 0x08, 0x00, 0x00, 0x00, 0x00,  // foreground
            0x00,                                                              // long-term
            0x00,                                                              // background
            0x01, 0x20, 0x00, 0x00, 0x00, 0x01,                                // preview
            0x02,                                                              // two state machines
            0x03, 'S', 'M', 0x00, 0x01, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00,
            0x01, 0x03, 0x00, 0x00, 0x00, 0x01,
            0x02, 'E', 0x00, 0x10, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00,
            0x00,  // an empty chain
    };
    EXPECT_EQ(block.getSize(), expected.size());
    EXPECT_EQ(bytesOf(block), expected);
}

TEST(KyvSequenceMetablockTest, Init_WhenTextsAndListsExceedOneByteLengths_CutsThemAndSizesTheBytesWritten) {
    KyvSequenceMetablock::Contents contents;
    contents.cameraId = std::string(300, 'c');
    contents.fgAlgorithms.resize(300, {Kyv_algorithms_e(1), true});
    contents.stateMachines.resize(256);
    contents.stateMachines[0].name = std::string(255, 'n');
    KyvSequenceMetablock block(1, 0);
    test::LogCollector log(ANDROID_LOG_WARN, "KyvSequenceMetablock");
    block.init(contents);

    block.constructMetaData();

    EXPECT_EQ(log.messages(), (std::vector<std::string>{
                                      "init: camera id of 300 characters cut to 254",
                                      "init: foreground-analysis list of 300 entries cut to 255",
                                      "init: state-machine list of 256 entries cut to 255",
                                      "init: state-machine name of 255 characters cut to 254",
                              }));
    const std::vector<uint8_t> bytes = bytesOf(block);
    const size_t expectedSize = 40 + (1 + 255) + 2 + (1 + 5 * 255) + 3 + 1 + (1 + 255 + 8 + 1) + 254 * (2 + 8 + 1);
    ASSERT_EQ(block.getSize(), expectedSize);
    ASSERT_EQ(bytes.size(), expectedSize);
    EXPECT_EQ(bytes[40], 255);          // camera id length: 254 characters and the zero byte
    EXPECT_EQ(bytes[40 + 255], 0);      // its zero byte
    const size_t fgCount = 40 + 256 + 2;
    EXPECT_EQ(bytes[fgCount], 255);
    const size_t smCount = fgCount + 1 + 5 * 255 + 3;
    EXPECT_EQ(bytes[smCount], 255);
    EXPECT_EQ(bytes[smCount + 1], 255);  // first name: 254 characters and the zero byte
    EXPECT_EQ(bytes.back(), 0);          // the last entry's empty chain
}

}  // namespace
}  // namespace kyv
