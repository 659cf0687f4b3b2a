// Tests of libkyvalg-qcsnpe's detectors through its entry points: faces by the trained SSD-MobileNet V1
// detector, skin regions over box priors.
#include "kyvalg_qcsnpe.h"

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "ImagingTestUtils.h"
#include "KyvLogCollector.h"
#include "KyvQcSnpeTestSupport.h"
#include "KyvScopedTestDir.h"
#include "KyvTestPgm.h"
#include "KyvTestPng.h"

namespace kyv {
namespace {

// Draws pictures into guarded memory, runs the face and hand detectors on them through load,
// execute and getResults, and compares the boxes with known positions. Picture supplies the window
// and its surroundings, so wrong offset or stride arithmetic lands in random bytes or on the
// inaccessible page. The load tests go the other way: they start from the good model files, spoil
// or swap one input at a time where they can, and expect a null handle.
const std::string kModels = KYV_QCSNPE_MODELS_DIR;

using Detector = qcsnpe_test::Network;
using DetectorResults = qcsnpe_test::Results;

// load ignores the layer name, the dimensions and the numbers after them, so the three paths and
// the type alone decide what is built.
Detector loadDetector(const std::string& model, const std::string& labels, const std::string& priors,
                      const std::string& type) {
    return Detector(load(model.c_str(), labels.c_str(), priors.c_str(), type.c_str(), {"out"}, {300, 300, 3}, 1, 3,
                         true, 0, false));
}

Detector loadFaces() {
    const std::string dir = kModels + "/ssd-mobilenet-v1/";
    return loadDetector(dir + "model.dlc", dir + "labels.txt", "", "ssd-mobilenet-v1");
}

// The priors path is a parameter so that a test can spoil that one file while the model and labels
// stay good.
Detector loadHands(const std::string& priors = kModels + "/ssdlite-mobilenet-v2-hands/box_priors.dat") {
    const std::string dir = kModels + "/ssdlite-mobilenet-v2-hands/";
    return loadDetector(dir + "model.dlc", dir + "labels.txt", priors, "ssdlite-mobilenet-v2-hands");
}

// An RGBA picture inside a wider image: the window starts at (kLeft, kTop)
// of rows kStride pixels long; the image ends at an inaccessible page.
class Picture {
public:
    // Both are non-zero, so a run that ignored the offset would read the random border.
    static constexpr int kLeft = 7, kTop = 2;

    // The 13 extra columns leave 7 to the left of the window and 6 to its right. A 300 x 300
    // picture has a stride of 313 and 313 x 302 x 4 = 378104 bytes, with the window's last row
    // also the memory's last row.
    Picture(int width, int height)
        : mWidth(width), mHeight(height), mStride(width + 13),
          mMemory(size_t(mStride) * (kTop + height) * 4) {
        // Randomises the whole memory first; the grey fill below then overwrites the window and
        // leaves the noise around it.
        imaging_test::fillRandom(mMemory.data(), mMemory.size(), 5);
        mBuffer = KyvAdvBuffer::wrapExternal(KYV_BUFFER_TYPE_HEAP, mMemory.data(), mMemory.size());
        fill(0, 0, width, height, 128, 128, 128);
    }
    void fill(int x0, int y0, int x1, int y1, uint8_t r, uint8_t g, uint8_t b) {
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                uint8_t* p = pixel(x, y);
                p[0] = r;
                p[1] = g;
                p[2] = b;
                p[3] = 255;
            }
        }
    }
    // Coordinates are the window's, not the memory's: with a stride of 313, pixel (0, 0) is at
    // byte (2 x 313 + 7) x 4 = 2532.
    uint8_t* pixel(int x, int y) { return mMemory.data() + ((size_t(kTop) + y) * mStride + kLeft + x) * 4; }
    // A failed execute and a run without results both come back as null, so one check for null in
    // a test covers both.
    DetectorResults run(void* detector, float threshold) {
        if (execute(detector, {mBuffer}, {}, mWidth, mHeight, kLeft, kTop, mStride, {"out:0"}, threshold) != 0) {
            return nullptr;
        }
        return DetectorResults(getResults(detector));
    }

private:
    // Declared before mMemory because its size is computed from mStride, and members are
    // initialised in this order. mBuffer comes last, so it is released before the memory it wraps.
    int mWidth, mHeight, mStride;
    imaging_test::GuardedBuffer mMemory;
    sp<KyvAdvBuffer> mBuffer;
};

// Overlap area over joint area, 0 when the two do not meet. A box from (90, 45) to (180, 135)
// against the patch (101, 52) to (183, 131) shares 79 x 79 = 6241 pixels, and 6241 / (8100 + 6478
// - 6241) is about 0.75. It takes the area of a from width and height, so these must agree with
// its edges.
float iou(const Kyv_Rect_t& a, int x0, int y0, int x1, int y1) {
    const int w = std::min(a.right, x1) - std::max(a.left, x0);
    const int h = std::min(a.bottom, y1) - std::max(a.top, y0);
    if (w <= 0 || h <= 0) return 0.0f;
    const float both = float(w) * float(h);
    return both / (float(a.width) * float(a.height) + float(x1 - x0) * float(y1 - y0) - both);
}

// Equal red, green and blue give back the plane's own value as luma, since the weights 77 + 150 +
// 29 add up to 256.
void drawPgm(Picture& picture, const test::PgmPlane& plane) {
    for (int y = 0; y < plane.height; ++y) {
        for (int x = 0; x < plane.width; ++x) {
            const uint8_t v = plane.pixels[size_t(y) * plane.width + x];
            picture.fill(x, y, x + 1, y + 1, v, v, v);
        }
    }
}

TEST(KyvQcSnpeDetector, Faces_PortraitGivesItsFace_BricksNone) {
    Detector faces = loadFaces();
    ASSERT_NE(faces, nullptr);
    const test::RgbPicture portrait = test::readPng(std::string(KYV_SKIMAGE_DATA) + "/astronaut.png");
    ASSERT_EQ(portrait.width, 512) << "python3-skimage's astronaut.png is missing";
    Picture picture(portrait.width, portrait.height);
    for (int y = 0; y < portrait.height; ++y) {
        for (int x = 0; x < portrait.width; ++x) {
            const uint8_t* p = portrait.rgb.data() + (size_t(y) * portrait.width + x) * 3;
            picture.fill(x, y, x + 1, y + 1, p[0], p[1], p[2]);
        }
    }
    DetectorResults results = picture.run(faces.get(), 0.6f);
    ASSERT_NE(results, nullptr);
    ASSERT_EQ(results->results.size(), 1u);
    const auto& face = results->results[0];
    EXPECT_EQ(face.label, "face");
    // The trained package's own code finds the face at (181.118, 72.861),
    // 83.277 x 101.722, score 0.964842: the box is the whole pixels over it.
    EXPECT_NEAR(face.score, 0.964842f, 1e-4f);
    EXPECT_TRUE(face.boundingValid);
    // Left and top round down, right and bottom round up: 181.118 + 83.277 = 264.395 gives 265,
    // and 72.861 + 101.722 = 174.583 gives 175. The box is therefore 84 x 103.
    EXPECT_EQ(face.bounding.left, 181);
    EXPECT_EQ(face.bounding.top, 72);
    EXPECT_EQ(face.bounding.right, 265);
    EXPECT_EQ(face.bounding.bottom, 175);
    EXPECT_EQ(face.bounding.right, face.bounding.left + face.bounding.width);
    EXPECT_EQ(face.bounding.bottom, face.bounding.top + face.bounding.height);

    const test::PgmPlane bricks = test::readPgm(KYV_FACEFIND_TEST_DATA "/brick-luma-128.pgm");
    ASSERT_EQ(bricks.width, 128);
    Picture wall(bricks.width, bricks.height);
    drawPgm(wall, bricks);
    // Runs on the handle that has just found a face, so an entry carried over from the portrait
    // would show. A picture without faces still gives a record, only an empty one.
    results = wall.run(faces.get(), 0.6f);
    ASSERT_NE(results, nullptr);
    EXPECT_TRUE(results->results.empty());
}

// A skin-coloured patch on grey (priors of 60, 90 and 135 pixels over a 300
// pixel window, centres every 15 pixels).
TEST(KyvQcSnpeDetector, Hands_OneBoxPerSkinPatch) {
    struct Patch {
        int x0, y0, x1, y1;
    };
    struct Case {
        const char* name;
        std::vector<Patch> patches;
        size_t boxes;
    };
    // The second case's 60 x 60 patch is centred on (150, 135), both multiples of 15. The third is
    // 82 x 79 around (142, 91.5), which matches no prior size, and still has to give a single box.
    // A window filled with skin has to give none, so skin colour by itself must not be enough.
    const Case cases[] = {
        {"no skin", {}, 0},
        {"patch on a prior", {{120, 105, 180, 165}}, 1},
        {"patch between priors", {{101, 52, 183, 131}}, 1},
        {"two patches", {{20, 30, 80, 90}, {190, 170, 280, 260}}, 2},
        {"skin everywhere", {{0, 0, 300, 300}}, 0},
    };
    Detector hands = loadHands();
    ASSERT_NE(hands, nullptr);
    for (const Case& c : cases) {
        Picture picture(300, 300);
        for (const Patch& p : c.patches) picture.fill(p.x0, p.y0, p.x1, p.y1, 224, 172, 140);
        DetectorResults results = picture.run(hands.get(), 0.7f);
        ASSERT_NE(results, nullptr) << c.name;
        ASSERT_EQ(results->results.size(), c.boxes) << c.name;
        for (const auto& box : results->results) {
            EXPECT_EQ(box.label, "hand") << c.name;
            EXPECT_TRUE(box.boundingValid) << c.name;
            EXPECT_GE(box.score, 0.7f) << c.name;
            // Takes the patch the box fits best, since the order of the results says nothing about
            // which patch a box belongs to.
            float best = 0.0f;
            for (const Patch& p : c.patches) best = std::max(best, iou(box.bounding, p.x0, p.y0, p.x1, p.y1));
            EXPECT_GE(best, 0.5f) << c.name;
        }
    }
}

// The stream is a temporary that closes at the end of the statement, so the bytes are written out
// before the next load opens the file.
void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as an empty string, which is why callers check the size
// before cutting pieces out of it.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Box priors that are a FIFO no one writes (which an open for reading waits
// on for good), a directory or a device: the load is refused at once, the
// file named.
TEST(KyvQcSnpeDetector, Load_WhenThePriorsAreNoRegularFile_RefusedAtOnce) {
    test::ScopedTestDir dir;
    ASSERT_FALSE(dir.path().empty());
    ASSERT_EQ(::mkfifo(dir.file("box_priors.dat").c_str(), 0600), 0);
    // The device never reaches an end of file, so a reader that waited for one would not return.
    for (const std::string& priors : {dir.file("box_priors.dat"), dir.path(), std::string("/dev/zero")}) {
        // A fresh collector for each path, so the single line counted below comes from this load.
        test::LogCollector log;
        EXPECT_EQ(loadHands(priors), nullptr) << priors;
        EXPECT_EQ(log.countContaining("readFile: " + priors + " is not a regular file"), 1u) << priors;
    }
}

TEST(KyvQcSnpeDetector, Load_MissingOrDamagedFiles_Refused) {
    test::ScopedTestDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string handsDir = kModels + "/ssdlite-mobilenet-v2-hands/";
    const std::string priors = readFile(handsDir + "box_priors.dat");
    ASSERT_GT(priors.size(), 12u);
    // Replaces four bytes in place, so the length stays right and a size check alone cannot catch
    // it. The explicit length 4 is needed because the literal starts with NUL bytes.
    const std::string outOfRange = priors.substr(0, 12) + std::string("\0\0\0\x40", 4) + priors.substr(16);
    struct Case {
        const char* name;
        std::string priors;
    };
    const Case cases[] = {
        {"empty", ""},
        {"truncated", priors.substr(0, priors.size() - 1)},
        {"one byte too many", priors + '\0'},
        {"no priors", priors.substr(0, 8) + std::string(4, '\0')},
        {"centre beyond the window", outOfRange},
        {"oversized", priors + std::string(1u << 20, '\0')},
    };
    for (const Case& c : cases) {
        writeFile(dir.file("box_priors.dat"), c.priors);
        EXPECT_EQ(loadHands(dir.file("box_priors.dat")), nullptr) << c.name;
    }
    EXPECT_EQ(loadHands(dir.file("missing.dat")), nullptr);
    EXPECT_EQ(loadHands(""), nullptr);
    // The hand detector's file is no face cascade, and the reverse.
    EXPECT_EQ(loadDetector(handsDir + "model.dlc", handsDir + "labels.txt", "", "ssd-mobilenet-v1"), nullptr);
    const std::string faceDir = kModels + "/ssd-mobilenet-v1/";
    // Good priors are passed, so the refusal cannot come from a missing priors file.
    EXPECT_EQ(loadDetector(faceDir + "model.dlc", faceDir + "labels.txt", handsDir + "box_priors.dat",
                           "ssdlite-mobilenet-v2-hands"),
              nullptr);
    // The detector's manifest cut short or without its weight file beside
    // it, or labels of more than the one class.
    const std::string manifest = readFile(faceDir + "model.dlc");
    ASSERT_GT(manifest.size(), 2u);
    writeFile(dir.file("model.dlc"), manifest.substr(0, manifest.size() / 2));
    EXPECT_EQ(loadDetector(dir.file("model.dlc"), faceDir + "labels.txt", "", "ssd-mobilenet-v1"), nullptr);
    // The whole manifest this time, copied alone: its weight file stays behind in the model's own
    // folder.
    writeFile(dir.file("model.dlc"), manifest);
    EXPECT_EQ(loadDetector(dir.file("model.dlc"), faceDir + "labels.txt", "", "ssd-mobilenet-v1"), nullptr);
    // Here the model is the good one in its own folder, so the labels are the one thing wrong.
    writeFile(dir.file("labels.txt"), "face\nhand\n");
    EXPECT_EQ(loadDetector(faceDir + "model.dlc", dir.file("labels.txt"), "", "ssd-mobilenet-v1"), nullptr);
}

}  // namespace
}  // namespace kyv
