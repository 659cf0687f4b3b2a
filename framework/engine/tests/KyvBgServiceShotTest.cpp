// End to end: a super-night shot for the background service on the simulated host, which runs the job with a background engine of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <rapidjson/document.h>
#include <turbojpeg.h>

#include "KyvShotFixture.h"
#include "KyvSimulatedBgService.h"
#include "KyvVendorDataReader.h"

namespace kyv {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kBgJobId = 0x70000;
constexpr uint32_t kSequenceBlockId = 0x8000002;

// The APP6 segments of a JPEG (the run of them after SOI), as one rendering.
Bytes app6Segments(const Bytes& jpeg) {
    Bytes out;
    size_t pos = 2;
    while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF && jpeg[pos + 1] != 0xDA) {
        const size_t length = (static_cast<size_t>(jpeg[pos + 2]) << 8) | jpeg[pos + 3];
        if (length < 2 || pos + 2 + length > jpeg.size()) break;
        if (jpeg[pos + 1] == 0xE6) out.insert(out.end(), jpeg.begin() + pos, jpeg.begin() + pos + 2 + length);
        pos += 2 + length;
    }
    return out;
}

// The luma plane of a JPEG; empty when it does not decode.
Bytes decodeLuma(const Bytes& jpeg, int& width, int& height) {
    tjhandle handle = tjInitDecompress();
    int subsampling = 0;
    int colorspace = 0;
    Bytes luma;
    if (tjDecompressHeader3(handle, jpeg.data(), jpeg.size(), &width, &height, &subsampling, &colorspace) == 0) {
        luma.resize(static_cast<size_t>(width) * height);
        if (tjDecompress2(handle, jpeg.data(), jpeg.size(), luma.data(), width, width, height, TJPF_GRAY, 0) != 0) {
            luma.clear();
        }
    }
    tjDestroy(handle);
    return luma;
}

class KyvBgServiceShotTest : public ::testing::Test, public test::ShotFixtureBase {
protected:
    KyvBgServiceShotTest() : test::ShotFixtureBase(320, 240, true) {}
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(openShotSession()); }
    void TearDown() override { closeShotSession(); }
    // The app's event batch of one parameter; waits for the event handler only.
    void send(const std::string& name, const std::string& value) {
        const std::string batch = test::eventBatch(name, value);
        ASSERT_EQ(mEngine->setEvents(batch.c_str()), 0);
        mEngine->getEventHandlerThread()->waitForIdle();
    }
    // A super-night snapshot for the background service after 18 frames;
    // returns once the service has run its job.
    void shootForTheService() {
        int64_t touchUp = 0;
        for (int i = 0; i < 18; ++i) touchUp = frame().timestamp;
        send("DoSnapshot", test::snapshotRequest(kBgJobId, touchUp, "SUPER_NIGHT", true));
        const KyvSimulatedBgService* service = mHost->getBgService();
        ASSERT_NE(service, nullptr);
        streamUntil([&] { return !mHost->jobDescriptions().empty(); }, 60);
        ASSERT_TRUE(service->waitForJobs(1, std::chrono::seconds(60)));
    }
};

TEST_F(KyvBgServiceShotTest, DoSnapshot_WhenSuperNightGoesToTheBackgroundService_TheServiceGetsOnePictureAndOneFrame) {
    // The app's JPEG size: the capture's full frame (thumbnails of a twelfth and a half of it, 16x16).
    send("SetJpegConfig",
         "{\"quality\":95,\"thumbnailQuality\":70,\"jpegWidth\":320,\"jpegHeight\":240,\"scalerWidth\":0,"
         "\"scalerHeight\":0,\"frontMirrorEnabled\":false}");
    ASSERT_NO_FATAL_FAILURE(shootForTheService());
    const KyvSimulatedBgService* service = mHost->getBgService();

    // SuperNight on the eight files the service received, then ImageRefiner.
    const auto descriptions = mHost->jobDescriptions();
    ASSERT_EQ(descriptions.size(), 1u);
    rapidjson::Document job;
    job.Parse(descriptions[0].json.c_str());
    ASSERT_TRUE(job.IsObject());
    const auto& algorithms = job["algorithms"];
    ASSERT_EQ(algorithms.Size(), 2u);
    EXPECT_STREQ(algorithms[0]["algorithm"].GetString(), "SuperNight");
    EXPECT_EQ(algorithms[0]["inputs"][0]["file"].Size(), 8u);
    EXPECT_STREQ(algorithms[1]["algorithm"].GetString(), "ImageRefiner");

    const auto results = service->results();
    ASSERT_EQ(results.size(), 1u);
    const auto& result = results[0];
    EXPECT_EQ(result.jobId, kBgJobId);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.jpegs, 1);
    EXPECT_EQ(result.nv12Frames, 1);
    EXPECT_EQ(result.width, 320);
    EXPECT_EQ(result.height, 240);
    rapidjson::Document info;
    info.Parse(result.info.c_str());
    ASSERT_TRUE(info.IsObject());
    ASSERT_EQ(info["jpegBuffers"].Size(), 1u);
    const auto& ran = info["jpegBuffers"][0]["algorithms"];
    ASSERT_EQ(ran.Size(), 2u);
    EXPECT_EQ(ran[0].GetInt(), 20);
    EXPECT_EQ(ran[1].GetInt(), 19);

    std::ifstream in(result.jpegPath, std::ios::binary);
    const Bytes jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int width = 0;
    int height = 0;
    const Bytes luma = decodeLuma(jpeg, width, height);
    ASSERT_EQ(luma.size(), 320u * 240u);
    // The test chart, not a blank picture.
    double sum = 0;
    double squares = 0;
    for (uint8_t v : luma) {
        sum += v;
        squares += static_cast<double>(v) * v;
    }
    const double mean = sum / luma.size();
    EXPECT_GT(std::sqrt(squares / luma.size() - mean * mean), 20.0);

    // The capture's APP6 blocks travelled through the job: the sequence block is there.
    const Bytes app6 = app6Segments(jpeg);
    std::vector<KyvVendorDataReader::Kyv_metablock_t> blocks;
    ASSERT_EQ(KyvVendorDataReader::parseApp6(app6.data(), app6.size(), blocks), 0);
    bool sequenceBlock = false;
    for (const auto& block : blocks) sequenceBlock = sequenceBlock || block.id == kSequenceBlockId;
    EXPECT_TRUE(sequenceBlock);
}

TEST_F(KyvBgServiceShotTest, DoSnapshot_WhenTheAppSentNoJpegSettings_TheJobTakesTheConfiguredOnes) {
    // No "SetJpegConfig" yet: the picture is the full frame at the document's quality.
    ASSERT_NO_FATAL_FAILURE(shootForTheService());
    const KyvSimulatedBgService* service = mHost->getBgService();
    const auto descriptions = mHost->jobDescriptions();
    ASSERT_EQ(descriptions.size(), 1u);
    rapidjson::Document job;
    job.Parse(descriptions[0].json.c_str());
    ASSERT_TRUE(job.IsObject());
    std::vector<int> qualities;
    for (const auto& algorithm : job["algorithms"].GetArray()) {
        if (!algorithm.HasMember("outputs")) continue;
        for (const auto& output : algorithm["outputs"].GetArray()) {
            if (output.HasMember("jpeg")) qualities.push_back(output["jpeg"]["quality"].GetInt());
        }
    }
    EXPECT_EQ(qualities, std::vector<int>{95}) << "the quality of config/kyv-product.json";
    const auto results = service->results();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].status, 0);
    EXPECT_EQ(results[0].jpegs, 1);
    EXPECT_EQ(results[0].width, 320);
    EXPECT_EQ(results[0].height, 240);
}

}  // namespace
}  // namespace kyv
