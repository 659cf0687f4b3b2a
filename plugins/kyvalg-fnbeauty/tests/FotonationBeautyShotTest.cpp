// Tests of FotonationBeautyShot: the configuration record, engine creation and adoption, resume/process/pause.
#include "FotonationBeautyShot.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FakeVfbEngine.h"

namespace kyv {
namespace {

using Record = Kyv_FNBeautyShotConfig_t;
using Shot = FotonationBeautyShot;

// Every slot of every table holds its own value; each fits a byte but
// "image-use-sharp" (slot 1), which the record keeps whole.
uint16_t levelValue(int32_t row, size_t slot) {
    // Slot 1 gives 300 to 306, which needs more than one byte, so a record that cut it short would
    // show. The other slots step by one within a row and by 35 between rows, so slots 0 to 34 of
    // different rows do not overlap: row 2, slot 17 is 1 + 70 + 17 = 88, and the largest, row 6,
    // slot 34, is 245.
    return static_cast<uint16_t>(slot == 1 ? 300 + row : 1 + 35 * row + static_cast<int32_t>(slot));
}
// Row 5, slot 17 gives 1 + 50 + 17 = 68, the largest value the expectations read, so the cast to a
// byte in the expected face sets loses nothing.
uint16_t autoFaceValue(int32_t row, size_t slot) { return static_cast<uint16_t>(1 + 10 * row + static_cast<int32_t>(slot)); }

// The level counts from 1 while the rows of manualLevels count from 0, so the default level 7
// reads row 6. Tests pass the address of beautyParams inside this record to the front end, so they
// hold the returned pointer for as long as the front end is used.
std::shared_ptr<Record> tables(int32_t mode = 1, int32_t level = 7) {
    auto config = std::make_shared<Record>(KYV_ALGO_BEAUTY_FOTONATION);
    config->enable = true;
    for (int32_t r = 0; r < Record::KYV_FN_LEVEL_COUNT; ++r) {
        for (size_t s = 0; s < Record::KYV_FN_MANUAL_SLOTS; ++s) config->manualLevels[r][s] = levelValue(r, s);
    }
    // expected() repeats these two ranges as literals (200 and up for capture, 220 and up for
    // preview), so a change here has to be made there too.
    for (size_t k = 0; k < config->autoImageCapture.size(); ++k) config->autoImageCapture[k] = static_cast<uint16_t>(200 + k);
    for (size_t k = 0; k < config->autoImagePreview.size(); ++k) config->autoImagePreview[k] = static_cast<uint16_t>(220 + k);
    for (int32_t r = 0; r < Record::KYV_FN_FACE_ROW_COUNT; ++r) {
        for (size_t s = 0; s < Record::KYV_FN_FACE_ROW_SLOTS; ++s) config->autoFaceRows[r][s] = autoFaceValue(r, s);
    }
    config->beautyParams.mode = mode;
    config->beautyParams.level = level;
    config->beautyParams.active = mode != 0;
    return config;
}

// The value is copied in the machine's own byte order, as a 32-bit field would lie in memory. The
// offset must leave room for four bytes, so 36 is the last one allowed.
void putU32(std::array<uint8_t, 40>& bytes, size_t at, uint32_t value) { std::memcpy(&bytes[at], &value, 4); }

// The record's 40 bytes (face-set address left out) and the face sets, as
// the engine's layout gives them: row -1 stands for the automatic sets.
struct Expected {
    std::array<uint8_t, 40> record{};
    std::vector<std::array<uint8_t, 24>> sets;
};

// Bytes are placed at literal offsets and not through the fields of VFB_CONFIG, so a field that
// moves, or a value written to the wrong field, shows up as a difference. Whatever is not set here
// stays zero, and the real record must then be zero there as well.
Expected expected(bool capture, int32_t row) {
    Expected e;
    // One face set of 24 bytes: a 32-bit 1, the 32-bit set number, then one byte per value from
    // byte 8. There is room for 16 values; capture passes 14 and preview 4, and the rest stays
    // zero.
    auto faceSet = [](uint32_t number, const std::vector<uint16_t>& values) {
        std::array<uint8_t, 24> set{};
        const uint32_t one = 1;
        std::memcpy(&set[0], &one, 4);
        std::memcpy(&set[4], &number, 4);
        for (size_t i = 0; i < values.size(); ++i) set[8 + i] = static_cast<uint8_t>(values[i]);
        return set;
    };
    if (row >= 0) {
        auto v = [row](size_t slot) { return levelValue(row, slot); };
        std::vector<uint16_t> face;
        if (capture) {
            // Capture takes slot 0 to byte 8, slot 1 to bytes 12 to 15 as a whole 32-bit number
            // (302 for row 2), and slots 2 to 10 to bytes 16 to 24. Slots 17 to 30 become the 14
            // values of the face set.
            e.record[8] = static_cast<uint8_t>(v(0));
            putU32(e.record, 12, v(1));
            for (size_t s = 2; s <= 10; ++s) e.record[14 + s] = static_cast<uint8_t>(v(s));
            for (size_t s = 17; s <= 30; ++s) face.push_back(v(s));
        } else {
            e.record[8] = static_cast<uint8_t>(v(11));
            // Slots 12 to 16 land in bytes 18 to 22. Bytes 12 to 17, which capture fills, are
            // expected to be zero for preview.
            for (size_t s = 12; s <= 16; ++s) e.record[6 + s] = static_cast<uint8_t>(v(s));
            for (size_t s = 31; s <= 34; ++s) face.push_back(v(s));
        }
        // Byte 28 holds the number of face sets: one for a manual level, six for automatic.
        putU32(e.record, 28, 1);
        e.sets.push_back(faceSet(0, face));
    } else {
        if (capture) {
            e.record[8] = 200;
            putU32(e.record, 12, 201);
            for (size_t k = 2; k <= 10; ++k) e.record[14 + k] = static_cast<uint8_t>(200 + k);
        } else {
            e.record[8] = 220;
            // Entries 1 to 5 go to bytes 18 to 22, the same places the manual preview slots 12 to
            // 16 take.
            for (size_t k = 1; k <= 5; ++k) e.record[17 + k] = static_cast<uint8_t>(220 + k);
        }
        putU32(e.record, 28, 6);
        for (int32_t r = 0; r < 6; ++r) {
            std::vector<uint16_t> face;
            // Each automatic row holds both kinds side by side: slots 0 to 13 for capture, 14 to
            // 17 for preview.
            for (size_t s = capture ? 0 : 14; s < (capture ? 14u : 18u); ++s) face.push_back(autoFaceValue(r, s));
            // Automatic sets are numbered 1 to 6; number 0 is the single manual set.
            e.sets.push_back(faceSet(static_cast<uint32_t>(r + 1), face));
        }
    }
    return e;
}

// levelIndex is the level minus one. Index 7 (level 8) and index -1 both lie outside the seven
// rows and fall back to row 4. In automatic mode the index plays no part, so -1 is accepted there
// and still yields the six automatic sets.
TEST(FotonationBeautyShotTest, FillVfbConfig_WhenLevelOrAuto_WritesTheEngineRecord) {
    const struct {
        const char* what;
        Shot::DataType type;
        int32_t mode, levelIndex, row;
    } cases[] = {
        {"capture level 3", Shot::CAPTURE, 1, 2, 2},
        {"preview level 3", Shot::PREVIEW, 1, 2, 2},
        {"capture level 1", Shot::CAPTURE, 1, 0, 0},
        {"capture level above 7", Shot::CAPTURE, 1, 7, 4},
        {"capture index below 0", Shot::CAPTURE, 1, -1, 4},
        {"capture auto", Shot::CAPTURE, 2, 2, -1},
        {"preview auto at level 0", Shot::PREVIEW, 2, -1, -1},
    };
    const auto config = tables();
    for (const auto& c : cases) {
        VFB_CONFIG record;
        Shot::FaceSets sets;
        // Both targets start as 0xCD, so a byte the fill forgets to write differs from the
        // expected zero instead of passing by luck.
        std::memset(&record, 0xCD, sizeof(record));
        std::memset(sets.data(), 0xCD, sizeof(sets));
        Shot::fillVfbConfig(*config, c.type, c.mode, c.levelIndex, &record, &sets);

        const Expected e = expected(c.type == Shot::CAPTURE, c.row);
        std::array<uint8_t, 40> bytes;
        // The copy takes sizeof(record) bytes into a 40-byte array, so it relies on VFB_CONFIG
        // being exactly 40 bytes.
        std::memcpy(bytes.data(), &record, sizeof(record));
        // Bytes 32 to 39 hold the address of the face sets, which has no fixed value. They are
        // blanked here and the pointer is compared on its own below.
        std::memset(&bytes[32], 0, 8);
        EXPECT_EQ(bytes, e.record) << c.what;
        EXPECT_EQ(record.faceSets, sets.data()) << c.what;
        // A wrong count must stop the test, because the loop below uses the expected count to
        // index the sets.
        ASSERT_EQ(record.faceSetCount, e.sets.size()) << c.what;
        for (size_t k = 0; k < e.sets.size(); ++k) {
            std::array<uint8_t, 24> set;
            std::memcpy(set.data(), &sets[k], sizeof(set));
            EXPECT_EQ(set, e.sets[k]) << c.what << ", set " << k;
        }
    }
}

// The flags start at 16 (0x10); high-quality video adds 0x80 and high-precision preview adds
// 0x200. The two are independent, so both together give 0x10 + 0x80 + 0x200 = 0x290.
TEST(FotonationBeautyShotTest, PreviewFlags_WhenQualityKeysSet_AddTheirFlags) {
    const struct {
        bool highQualityVideo, highPrecisionPreview;
        uint32_t flags;
    } cases[] = {{false, false, 16}, {true, false, 0x90}, {false, true, 0x210}, {true, true, 0x290}};
    for (const auto& c : cases) {
        Record config;
        config.highQualityVideo = c.highQualityVideo;
        config.highPrecisionPreview = c.highPrecisionPreview;
        EXPECT_EQ(Shot::previewFlags(config), c.flags) << c.highQualityVideo << c.highPrecisionPreview;
    }
}

// A small NV21 image of a flat grey.
struct Image {
    static constexpr int32_t kW = 64, kH = 32;
    std::vector<uint8_t> luma = std::vector<uint8_t>(kW * kH, 120);
    std::vector<uint8_t> chroma = std::vector<uint8_t>(kW * kH / 2, 128);
    // The returned buffers point into this object's vectors, so the Image must outlive them.
    // Chroma is half the size of luma: 2048 bytes and 1024 bytes at 64x32.
    Shot::ZSLBuffers_t buffers(int64_t timestamp = 0) {
        Shot::ZSLBuffers_t b;
        b.width = kW;
        b.height = kH;
        b.stride = kW;
        b.luma = luma.data();
        b.chroma = chroma.data();
        b.inTimestamp = b.outTimestamp = timestamp;
        return b;
    }
};

TEST(FotonationBeautyShotTest, ProcessImages_WhenCaptureAdoptsAnEngine_ConfiguresResumesProcessesPauses) {
    test::FakeVfbEngine engine;
    const auto config = tables(1, 3);
    {
        // The inner scope ends the front end before the destroyed count is read, so a Destroy call
        // from its destructor would be counted.
        Shot shot(Shot::CAPTURE, config);
        EXPECT_EQ(shot.init(Image::kW, Image::kH, "tuning", &engine), &engine);
        shot.setBeautyModeParam(&config->beautyParams);
        Image image;
        Shot::ZSLBuffers_t b = image.buffers(4242);
        // Cleared so that 4242 afterwards can only have come from the processing call: the fake
        // engine copies the input timestamp to the output one.
        b.outTimestamp = 0;
        EXPECT_EQ(shot.processImages(b, b), VFB_OK);
        EXPECT_EQ(b.outTimestamp, 4242);
        // 806354946 is 0x30100002 in decimal, the same format the image handed to Process must
        // carry.
        const std::vector<std::string> calls{"config", "resume 64x32 806354946", "process", "pause"};
        EXPECT_EQ(engine.calls, calls);
        EXPECT_EQ(engine.lastFrameNumber, 0);
        EXPECT_EQ(engine.lastAngle, -180);
        EXPECT_EQ(engine.lastImage.format, 0x30100002u);
        EXPECT_EQ(engine.lastImage.luma, image.luma.data());
        EXPECT_EQ(engine.lastImage.lumaPitch, Image::kW);
        ASSERT_EQ(engine.sets.size(), 1u);
        EXPECT_EQ(engine.sets[0].smooth, levelValue(2, 17));  // level 3 is row 2
    }
    EXPECT_EQ(engine.destroyed, 0);  // the owner's engine stays
}

// A document that gives three level rows (as the product ships) leaves rows
// 3 to 6 zero: levels 4 to 7 hand the engine those zero rows, and a level
// above 7 row 4, so the picture is not retouched.
TEST(FotonationBeautyShotTest, ProcessImages_WhenTheLevelIsBeyondTheDocumentsRows_HandsTheEngineItsZeroRow) {
    const struct {
        int32_t level, row;
    } cases[] = {{1, 0}, {3, 2}, {4, 3}, {5, 4}, {7, 6}, {8, 4}, {9, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level));
        // Each case builds its own tables, because the rows are overwritten on the next line.
        const auto config = tables(1, c.level);
        for (int32_t r = 3; r < Record::KYV_FN_LEVEL_COUNT; ++r) config->manualLevels[r].fill(0);
        test::FakeVfbEngine engine;
        Shot shot(Shot::CAPTURE, config);
        ASSERT_EQ(shot.init(Image::kW, Image::kH, "", &engine), &engine);
        shot.setBeautyModeParam(&config->beautyParams);
        Image image;
        Shot::ZSLBuffers_t b = image.buffers();
        EXPECT_EQ(shot.processImages(b, b), VFB_OK);

        // Rows 0 to 2 keep their values. Level 3 reads row 2, so the engine should get 71 for slot
        // 0, 302 for slot 1, 88 for slot 17 and 101 for slot 30. From row 3 on each of these is 0,
        // yet the engine still runs and gets its one face set.
        const bool given = c.row < 3;
        const uint8_t faceSmooth = given ? static_cast<uint8_t>(levelValue(c.row, 17)) : 0;
        const uint8_t skinSmooth = given ? static_cast<uint8_t>(levelValue(c.row, 0)) : 0;
        EXPECT_EQ(engine.record.imageSkinSmooth, skinSmooth);
        EXPECT_EQ(engine.record.imageUseSharp, given ? levelValue(c.row, 1) : 0u);
        ASSERT_EQ(engine.sets.size(), 1u);
        EXPECT_EQ(engine.sets[0].setNumber, 0u);
        EXPECT_EQ(engine.sets[0].smooth, faceSmooth);
        EXPECT_EQ(engine.sets[0].blush, given ? static_cast<uint8_t>(levelValue(c.row, 30)) : 0);
    }
}

// Whichever step fails, its status is the answer: a pause that succeeds
// does not hide a failed resume or process.
TEST(FotonationBeautyShotTest, ProcessImages_WhenAStepFails_AnswersTheFirstFailure) {
    const struct {
        const char* what;
        // In the resume case process is set to fail as well, with a different code, so the
        // expected answer proves that the earlier failure wins.
        int32_t resume, process, pause, expected;
    } cases[] = {
        {"all succeed", 0, 0, 0, 0},
        {"resume fails", VFB_FMT_NOT_SUPPORTED, VFB_FAIL, 0, VFB_FMT_NOT_SUPPORTED},
        {"process fails", 0, VFB_BAD_IMAGE_SIZE, 0, VFB_BAD_IMAGE_SIZE},
        {"pause fails", 0, 0, VFB_FAIL, VFB_FAIL},
    };
    const auto config = tables(1, 7);
    for (const auto& c : cases) {
        test::FakeVfbEngine engine;
        engine.resumeResult = c.resume;
        engine.processResult = c.process;
        engine.pauseResult = c.pause;
        Shot shot(Shot::CAPTURE, config);
        shot.init(Image::kW, Image::kH, "", &engine);
        shot.setBeautyModeParam(&config->beautyParams);
        Image image;
        Shot::ZSLBuffers_t b = image.buffers();
        EXPECT_EQ(shot.processImages(b, b), c.expected) << c.what;
        // Pause is the last call even when resume or process failed, so a failed frame does not
        // leave the engine resumed.
        EXPECT_EQ(engine.calls.back(), "pause") << c.what;
    }
}

TEST(FotonationBeautyShotTest, ProcessImages_WhenNoEngineOrLevelZero_LeavesTheEngineAlone) {
    Image image;
    Shot::ZSLBuffers_t b = image.buffers();
    const auto off = tables(1, 0);
    // This front end has neither an engine nor a level above zero, so the answer also fixes the
    // order of the checks: the missing engine is reported first.
    Shot noEngine(Shot::CAPTURE, off);
    noEngine.setBeautyModeParam(&off->beautyParams);
    EXPECT_EQ(noEngine.processImages(b, b), Shot::kNoEngine);

    test::FakeVfbEngine engine;
    Shot levelZero(Shot::CAPTURE, off);
    levelZero.init(Image::kW, Image::kH, "", &engine);
    levelZero.setBeautyModeParam(&off->beautyParams);
    EXPECT_EQ(levelZero.processImages(b, b), Shot::kLevelZero);
    // No call at all, not even the configuration, so the level is checked before the engine is
    // touched.
    EXPECT_TRUE(engine.calls.empty());
}

// Two snapshot-process threads, each with its own capture front end over the
// one engine the owner keeps: every frame runs its configure, resume,
// process and pause before the other thread's frame starts.
TEST(FotonationBeautyShotTest, ProcessImages_WhenTwoCaptureThreadsShareTheEngine_TakeTurns) {
    constexpr int kFrames = 40;
    test::FakeVfbEngine engine;
    const auto config = tables(1, 5);
    // Each thread has its own front end, so a lock held inside one front end could not keep the
    // two apart; the turns have to be arranged across instances. Engine and config are captured by
    // reference, which holds because both threads are joined before the test ends.
    auto run = [&engine, &config] {
        Shot shot(Shot::CAPTURE, config);
        shot.init(Image::kW, Image::kH, "", &engine);
        shot.setBeautyModeParam(&config->beautyParams);
        Image image;
        for (int i = 0; i < kFrames; ++i) {
            Shot::ZSLBuffers_t b = image.buffers(i);
            shot.processImages(b, b);
        }
    };
    std::thread first(run), second(run);
    first.join();
    second.join();
    // Four calls for each of 2 x 40 frames make 320. The exact count must hold before the loop
    // reads four entries at a time.
    ASSERT_EQ(engine.calls.size(), 4u * 2 * kFrames);
    for (size_t i = 0; i < engine.calls.size(); i += 4) {
        EXPECT_EQ(engine.calls[i], "config") << i;
        // Only the start is compared, because the recorded text goes on with the size and the
        // format.
        EXPECT_EQ(engine.calls[i + 1].rfind("resume", 0), 0u) << i;
        EXPECT_EQ(engine.calls[i + 2], "process") << i;
        EXPECT_EQ(engine.calls[i + 3], "pause") << i;
    }
}

// Over our VFB library: a capture front end without an engine creates one,
// which outlives it (its owner destroys it); one given that engine adopts it.
TEST(FotonationBeautyShotTest, Init_WhenCaptureHasNoEngine_CreatesOneForTheOwnerToKeep) {
    const auto config = tables(1, 7);
    VFB_ENGINE* created = nullptr;
    {
        Shot first(Shot::CAPTURE, config);
        created = first.init(256, 256, "tuning", nullptr);
        ASSERT_NE(created, nullptr);
        // A second init on the same front end answers the engine it already has and does not make
        // another.
        EXPECT_EQ(first.init(256, 256, "tuning", nullptr), created);
        Shot second(Shot::CAPTURE, config);
        // The size differs from the one the engine was made with, and the given engine is still
        // adopted.
        EXPECT_EQ(second.init(128, 128, "tuning", created), created);
    }
    // Both front ends are gone; the engine still answers.
    EXPECT_EQ(created->Resume(16, 16, VFB_FORMAT_NV21), VFB_OK);
    EXPECT_EQ(created->Pause(), VFB_OK);
    // Neither front end destroyed the engine, so the test does it as the owner; the pointer must
    // not be used after this call.
    EXPECT_EQ(created->Destroy(), VFB_OK);
}

// A preview engine is made once, at the size of the first frame, and is the
// engine of every later frame: a call with another size answers the same
// engine, which refuses frames of a size it was not made for (our VFB
// library's answer), so the output keeps the unretouched copy.
TEST(FotonationBeautyShotTest, Init_WhenPreviewSizeChanges_KeepsTheEngineItMade) {
    const auto config = tables(1, 7);
    Shot shot(Shot::PREVIEW, config);
    // The mode is set before init here and after it in the other tests; both orders work.
    shot.setBeautyModeParam(&config->beautyParams);
    VFB_ENGINE* engine = shot.init(128, 96, "", nullptr);
    ASSERT_NE(engine, nullptr);
    std::vector<uint8_t> luma(128 * 96, 90), chroma(128 * 48, 128);
    Shot::ZSLBuffers_t b;
    b.width = 128;
    b.height = 96;
    b.stride = 128;
    b.luma = luma.data();
    b.chroma = chroma.data();
    EXPECT_EQ(shot.processImages(b, b), VFB_OK);

    EXPECT_EQ(shot.init(Image::kW, Image::kH, "", nullptr), engine);
    Image image;
    Shot::ZSLBuffers_t small = image.buffers();
    EXPECT_EQ(shot.processImages(small, small), VFB_BAD_IMAGE_SIZE);
    // The refused frame does no lasting harm: the next one at the original 128x96 succeeds on the
    // same engine.
    EXPECT_EQ(shot.processImages(b, b), VFB_OK);
}

}  // namespace
}  // namespace kyv
