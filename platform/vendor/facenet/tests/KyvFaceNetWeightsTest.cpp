// Weight manifests: dequantisation and raw floats, length checks; the installed files refused when cut short, damaged or missing.
#include "KyvFaceNetWeights.h"

#include <gtest/gtest.h>

#include <android/log.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <fstream>
#include <map>

#include "KyvFaceNetFiles.h"
#include "KyvLogCollector.h"
#include "KyvScopedTestDir.h"
#include "KyvStatus.h"

namespace kyv::facenet {
namespace {

// Feeds the weight parser small files held in memory and checks the decoded values, the lookup by
// name and shape, and the refusal of wrong lengths and malformed manifests. A fixture then copies
// the installed landmark network to a test folder, where one file at a time is altered, removed or
// replaced before loading. Each refusal must return its status and leave no tensors behind; except
// for the malformed manifests, the error log must also name the file at fault. Raw floats are
// built low byte first, whatever the host's byte order.
std::string floatBytes(std::initializer_list<float> values) {
    std::string bytes;
    for (float v : values) {
        uint32_t bits = 0;
        // Copies the bit pattern without breaking the aliasing rules; 1.5f is 0x3FC00000 and is
        // written as 00 00 C0 3F.
        std::memcpy(&bits, &v, sizeof(bits));
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((bits >> (8 * i)) & 0xFFu));
    }
    return bytes;
}

// Two groups: the first a quantised [2,2] and a float [3] in one file, the
// second an int32 scalar split over two files.
const char* kManifest = R"([
  {"paths": ["a.bin"], "weights": [
    {"name": "layer/filter", "shape": [2, 2], "dtype": "float32",
     "quantization": {"dtype": "uint8", "scale": 0.5, "min": -1.0}},
    {"name": "layer/bias", "shape": [3], "dtype": "float32"}]},
  {"paths": ["b1.bin", "b2.bin"], "weights": [
    {"name": "count", "shape": [], "dtype": "int32"}]}
])";

// File contents keyed by the path the manifest gives, so a test can damage one entry and leave the
// rest whole.
struct Files {
    std::map<std::string, std::string> bytes;
    KyvFaceNetWeights::FileReader reader() {
        // The function holds a pointer to this object, not a copy: the object must outlive it, and
        // later changes to bytes are seen.
        return [this](const std::string& path, std::string& out) {
            const auto it = bytes.find(path);
            // An unknown path is reported as a failed read, which the manifest naming missing.bin
            // relies on.
            if (it == bytes.end()) return false;
            out = it->second;
            return true;
        };
    }
};

Files goodFiles() {
    Files files;
    // The explicit length keeps the leading zero byte, which would otherwise end the string at
    // once. Four quantised bytes and three floats make 4 + 12 = 16 bytes.
    files.bytes["a.bin"] = std::string("\x00\x02\x03\xff", 4) + floatBytes({1.5f, -2.25f, 1e-7f});
    // The int32 42 is cut in the middle, so it can be read only if the group's files are joined in
    // order.
    files.bytes["b1.bin"] = std::string("\x2a\x00", 2);
    files.bytes["b2.bin"] = std::string("\x00\x00", 2);
    return files;
}

TEST(KyvFaceNetWeights, Parse_DequantisesAndReadsRawValues) {
    Files files = goodFiles();
    KyvFaceNetWeights weights;
    ASSERT_EQ(weights.parse(kManifest, "test manifest", files.reader()), KYV_OK);
    EXPECT_EQ(weights.size(), 3u);
    // The shape has to match exactly: [4] has as many elements as [2, 2] and is still not found.
    const float* filter = weights.find("layer/filter", {2, 2});
    ASSERT_NE(filter, nullptr);
    // Each value is byte * 0.5 - 1: 0 gives -1, 2 gives 0, 3 gives 0.5 and 255 gives 126.5, all
    // exact in float.
    EXPECT_EQ(std::vector<float>(filter, filter + 4), (std::vector<float>{-1.0f, 0.0f, 0.5f, 126.5f}));
    const float* bias = weights.find("layer/bias", {3});
    ASSERT_NE(bias, nullptr);
    EXPECT_EQ(std::vector<float>(bias, bias + 3), (std::vector<float>{1.5f, -2.25f, 1e-7f}));
    const float* count = weights.find("count", {});
    ASSERT_NE(count, nullptr);
    // Integer tensors are handed out as floats too, and an empty shape means one element.
    EXPECT_EQ(*count, 42.0f);
    // Asked with another shape, or a name not there: null.
    EXPECT_EQ(weights.find("layer/filter", {4}), nullptr);
    EXPECT_EQ(weights.find("layer/missing", {1}), nullptr);
}

TEST(KyvFaceNetWeights, Parse_RefusesFilesOfTheWrongLengthNamingThem) {
    struct Case {
        const char* what;
        const char* file;
        int32_t delta;  // bytes added (or taken off) at the end
        // The tensor named is the first that no longer fits: with 15 bytes the filter still gets
        // its 4, but the bias finds 11 of 12. A group of several files is named as a whole.
        const char* logged;
    } cases[] = {
            {"short", "a.bin", -1, "a.bin is too short for tensor layer/bias"},
            {"oversized", "a.bin", 3, "a.bin holds 19 bytes, its tensors take 16"},
            {"second file short", "b2.bin", -1, "b1.bin+b2.bin is too short for tensor count"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Files files = goodFiles();
        // A reference into the map, so the change reaches what the reader serves.
        std::string& bytes = files.bytes[c.file];
        if (c.delta < 0) {
            bytes.resize(bytes.size() - static_cast<size_t>(-c.delta));
        } else {
            bytes.append(static_cast<size_t>(c.delta), '\0');
        }
        KyvFaceNetWeights weights;
        // Made before the parse so that it catches the parser's messages.
        test::LogCollector log(ANDROID_LOG_ERROR);
        EXPECT_EQ(weights.parse(kManifest, "test manifest", files.reader()), KYV_FAILED);
        // A failed parse keeps nothing, not even the filter that was complete.
        EXPECT_EQ(weights.size(), 0u);
        EXPECT_EQ(log.countContaining(c.logged), 1u) << testing::PrintToString(log.lines());
    }
}

TEST(KyvFaceNetWeights, Parse_RefusesMalformedManifests) {
    // In turn: no array, no weights, an unsupported type, a zero dimension, an unsupported
    // quantised type, a file that is not there, a huge shape and JSON cut off inside a string. The
    // huge shape has 2^36 elements, a count that would wrap to 0 in 32 bits.
    const char* manifests[] = {
            "{}",
            "[{\"paths\": [\"a.bin\"]}]",
            "[{\"paths\": [\"a.bin\"], \"weights\": [{\"name\": \"x\", \"shape\": [4], \"dtype\": \"float16\"}]}]",
            "[{\"paths\": [\"a.bin\"], \"weights\": [{\"name\": \"x\", \"shape\": [0], \"dtype\": \"float32\"}]}]",
            "[{\"paths\": [\"a.bin\"], \"weights\": [{\"name\": \"x\", \"shape\": [4], \"dtype\": \"float32\", "
            "\"quantization\": {\"dtype\": \"uint16\", \"scale\": 1, \"min\": 0}}]}]",
            "[{\"paths\": [\"missing.bin\"], \"weights\": []}]",
            "[{\"paths\": [\"a.bin\"], \"weights\": [{\"name\": \"x\", \"shape\": [4096, 4096, 4096], "
            "\"dtype\": \"float32\"}]}]",
            "[{\"paths\": [\"a",
    };
    for (const char* manifest : manifests) {
        Files files = goodFiles();
        KyvFaceNetWeights weights;
        EXPECT_EQ(weights.parse(manifest, "bad manifest", files.reader()), KYV_FAILED) << manifest;
        EXPECT_EQ(weights.size(), 0u);
    }
}

// The installed landmark network copied to a test folder, one of its files
// then changed.
class KyvFaceNetFilesTest : public testing::Test {
protected:
    // Writes fresh copies of both files over whatever the folder holds, so a test may call it
    // again to undo its damage.
    void SetUp() override {
        ASSERT_FALSE(mDir.path().empty());
        for (const std::string& name : {mManifest, mBin}) {
            std::string bytes;
            ASSERT_EQ(KyvFaceNetWeights::readFile(KyvFaceNetFiles::defaultFolder() + "/" + name, 64u << 20, bytes),
                      KYV_OK)
                    << "the face networks are not installed (scripts/install-deps, then build kyv-face-models)";
            // The stream is a temporary: the file is flushed and closed when this statement ends,
            // before anything reads it.
            std::ofstream(mDir.file(name), std::ios::binary) << bytes;
        }
    }
    // Reads the whole copy, lets change edit it in memory and writes it back; the installed file
    // is not touched.
    void rewrite(const std::string& name, const std::function<void(std::string&)>& change) {
        std::string bytes;
        ASSERT_EQ(KyvFaceNetWeights::readFile(mDir.file(name), 64u << 20, bytes), KYV_OK);
        change(bytes);
        std::ofstream(mDir.file(name), std::ios::binary | std::ios::trunc) << bytes;
    }

    test::ScopedTestDir mDir;
    const std::string mManifest = std::string(KyvFaceNetFiles::kLandmarks68) + "-weights_manifest.json";
    const std::string mBin = std::string(KyvFaceNetFiles::kLandmarks68) + ".bin";
};

// Shows that an unchanged copy loads, so the refusals below come from the change and not from the
// copying.
TEST_F(KyvFaceNetFilesTest, Load_AcceptsTheShippedFiles) {
    KyvFaceNetWeights weights;
    ASSERT_EQ(KyvFaceNetFiles::load(mDir.path(), KyvFaceNetFiles::kLandmarks68, weights), KYV_OK);
    EXPECT_EQ(weights.size(), 49u);
}

TEST_F(KyvFaceNetFilesTest, Load_RefusesAlteredOrMissingFilesNamingThem) {
    struct Case {
        const char* what;
        bool manifest;
        // Null means the file is removed instead of edited.
        std::function<void(std::string&)> change;
        int32_t status;
        const char* logged;
    } cases[] = {
            {"truncated weights", false, [](std::string& b) { b.resize(b.size() - 100); }, KYV_FAILED,
             ".bin holds 356740 bytes, the shipped file 356840"},
            {"one weight byte changed", false, [](std::string& b) { b[1000] = static_cast<char>(b[1000] ^ 0x10); },
             KYV_FAILED, ".bin is not the shipped file"},
            {"manifest scale changed", true,
             [](std::string& b) {
                 // The searched text is 10 characters long, so this is the first decimal of the
                 // first scale.
                 const size_t digit = b.find("\"scale\":0.") + 10;
                 // Either branch changes the digit and keeps the length, so the refusal has to
                 // come from the content and not from the size.
                 b[digit] = b[digit] == '1' ? '2' : '1';
             },
             KYV_FAILED,
             "-weights_manifest.json is not the shipped file"},
            {"weights missing", false, nullptr, KYV_OBJECT_MISSING, ".bin is missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case left a file damaged or gone; without fresh copies its fault would
        // carry over into this one.
        SetUp();
        const std::string& name = c.manifest ? mManifest : mBin;
        if (c.change) {
            rewrite(name, c.change);
        } else {
            std::remove(mDir.file(name).c_str());
        }
        KyvFaceNetWeights weights;
        test::LogCollector log(ANDROID_LOG_ERROR);
        EXPECT_EQ(KyvFaceNetFiles::load(mDir.path(), KyvFaceNetFiles::kLandmarks68, weights), c.status);
        EXPECT_EQ(weights.size(), 0u);
        EXPECT_EQ(log.countContaining(c.logged), 1u) << testing::PrintToString(log.lines());
        // The message must give the full path of the changed file, and only one message may do so.
        EXPECT_EQ(log.countContaining(mDir.file(name)), 1u) << testing::PrintToString(log.lines());
    }
}

// A weights file that is a FIFO no one writes (which an open for reading
// waits on for good), a directory or a link to a device is refused at once,
// named.
TEST_F(KyvFaceNetFilesTest, Load_WhenTheWeightsAreNoRegularFile_RefusesThemAtOnce) {
    const std::string path = mDir.file(mBin);
    // The link shows that its target is what counts: /dev/zero never ends, so reading to the end
    // would not return.
    const std::function<int(const char*)> replacements[] = {
            [](const char* p) { return ::mkfifo(p, 0600); },
            [](const char* p) { return ::mkdir(p, 0700); },
            [](const char* p) { return ::symlink("/dev/zero", p); },
    };
    for (const auto& replace : replacements) {
        // Clears the regular file in the first round and the previous replacement after that.
        // remove also takes an empty directory, and of a link only the link itself.
        ASSERT_EQ(std::remove(path.c_str()), 0);
        ASSERT_EQ(replace(path.c_str()), 0);
        KyvFaceNetWeights weights;
        test::LogCollector log(ANDROID_LOG_ERROR);
        // KYV_FAILED and not KYV_OBJECT_MISSING, since something does exist at the path.
        EXPECT_EQ(KyvFaceNetFiles::load(mDir.path(), KyvFaceNetFiles::kLandmarks68, weights), KYV_FAILED);
        EXPECT_EQ(weights.size(), 0u);
        EXPECT_EQ(log.countContaining(path + " is not a file of at most"), 1u) << testing::PrintToString(log.lines());
    }
}

}  // namespace
}  // namespace kyv::facenet
