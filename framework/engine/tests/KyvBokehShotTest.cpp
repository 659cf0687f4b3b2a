// End-to-end single-frame bokeh shot: the simulated host plays the portrait, the app switches the single-frame bokeh on through setEvents and takes a shot; the bokeh picture is compared with a plain one in and beside the face, and the depth capture's items are read back.
#include <gtest/gtest.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ImagingTestUtils.h"
#include "KyvAuxiliaryDataDepthRender.h"
#include "KyvAuxiliaryFrameData.h"
#include "KyvEngineTestSupport.h"
#include "KyvEventHandlerThread.h"
#include "KyvFaceFinder.h"
#include "KyvReprocessThread.h"
#include "KyvRingBufferThread.h"
#include "KyvScopedTestDir.h"
#include "KyvSnapshotManagementThread.h"
#include "KyvSnapshotProcessThread.h"
#include "KyvStatus.h"
#include "KyvTestPgm.h"
#include "KyvTestPortrait.h"

namespace kyv {
namespace {

constexpr int64_t kShotMs = 1000000;
constexpr int32_t kSide = 512;  // full frames; the portrait is square

// The portrait fixture as a grey JPEG: the picture the host plays.
std::string writePortraitJpeg(const std::string& path) {
    const test::PgmPlane portrait = test::readPgm(KYV_PORTRAIT_LUMA);
    if (portrait.width == 0) return "";
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const int rc = tjCompress2(handle, portrait.pixels.data(), portrait.width, portrait.width, portrait.height,
                               TJPF_GRAY, &jpeg, &size, TJSAMP_GRAY, 95, 0);
    if (rc == 0) std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(jpeg), size);
    tjFree(jpeg);
    tjDestroy(handle);
    return rc == 0 ? path : "";
}

// The product document with the enhance-normal, best-shot and
// blink-avoidance state machines off, so that a plain shot is the normal one.
void normalOnly(rapidjson::Value& node) {
    if (node.IsArray()) {
        for (auto& item : node.GetArray()) normalOnly(item);
        return;
    }
    if (!node.IsObject()) return;
    for (auto& member : node.GetObject()) {
        const std::string name = member.name.GetString();
        const bool machine = name == "enhance-normal" || ((name == "bestshot" || name == "blink-avoidance") &&
                                                          member.value.IsObject() &&
                                                          member.value.HasMember("frames-required"));
        if (machine && member.value.IsObject() && member.value.HasMember("enable")) {
            member.value["enable"].SetBool(false);
        } else {
            normalOnly(member.value);
        }
    }
}

std::string shotDocument(const std::string& product) {
    rapidjson::Document doc;
    doc.Parse<rapidjson::kParseCommentsFlag | rapidjson::kParseTrailingCommasFlag>(product.c_str());
    if (doc.HasParseError()) return "";
    normalOnly(doc);
    rapidjson::StringBuffer text;
    rapidjson::Writer<rapidjson::StringBuffer> writer(text);
    doc.Accept(writer);
    return text.GetString();
}

class KyvBokehShotTest : public ::testing::Test, public test::EngineFixtureBase {
protected:
    KyvBokehShotTest() {
        KyvSimulatedHost::Options options;
        options.previewWidth = 128;
        options.previewHeight = 128;
        options.fullWidth = kSide;
        options.fullHeight = kSide;
        options.jpegPath = writePortraitJpeg(mDir.file("portrait.jpg"));
        mEngine.reset();
        mHost = std::make_unique<KyvSimulatedHost>(options);
        mEngine = std::make_unique<KyvEngine>(mHost.get());
        mConfig = shotDocument(mConfig);
    }
    void SetUp() override {
        ASSERT_FALSE(mHost->getOptions().jpegPath.empty());
        ASSERT_FALSE(mConfig.empty());
        ASSERT_EQ(init(), 0);
        ASSERT_EQ(start(), 0);
        const auto [open, previewInit] = mHost->openSession(mEngine.get());
        ASSERT_EQ(open, KYV_OK);
        ASSERT_EQ(previewInit, KYV_OK);
        ASSERT_EQ(mEngine->reprocessOpen("0"), KYV_OK);
    }
    void TearDown() override {
        mEngine->reprocessClose("0");
        mHost->closeSession(mEngine.get());
        mEngine->stop();
    }
    void settle() {
        for (int i = 0; i < 4; ++i) {
            mEngine->getEventHandlerThread()->waitForIdle();
            mEngine->getSnapshotManagementThread()->waitForIdle();
            mEngine->getRingBufferThread()->waitForIdle();
            mEngine->getSnapshotProcessThread()->waitForIdle();
            mEngine->getReprocessThread()->waitForIdle();
            mHost->waitForReprocessIdle();
        }
    }
    int64_t frames(int count) {
        int64_t last = 0;
        for (int i = 0; i < count; ++i) last = frame().timestamp;
        settle();
        return last;
    }
    void send(const std::string& name, const std::string& value) {
        const std::string batch = test::eventBatch(name, value);
        ASSERT_EQ(mEngine->setEvents(batch.c_str()), 0) << batch;
        settle();
    }
    // The pictures of a shot of job jobId in scene, decoded.
    std::vector<imaging_test::Decoded> shoot(uint32_t jobId, const std::string& scene) {
        const size_t before = mHost->jpegFiles().size();
        const int64_t shot = frames(18);
        send("DoSnapshot", "{\"jobId\":" + std::to_string(jobId) + ",\"touchUpTime\":" + std::to_string(shot) +
                                   ",\"sceneMode\":\"" + scene + "\",\"origSceneMode\":\"" + scene +
                                   "\",\"orientation\":0,"
                                   "\"bgServiceEnabled\":false,\"zoomRatio\":1.0,\"snapshotInterval\":0}");
        frames(12);
        std::vector<imaging_test::Decoded> pictures;
        const std::vector<std::string> files = mHost->jpegFiles();
        for (size_t i = before; i < files.size(); ++i) {
            const std::vector<uint8_t> jpeg = imaging_test::readFile(files[i]);
            imaging_test::Decoded picture;
            if (imaging_test::decode(jpeg.data(), jpeg.size(), picture)) pictures.push_back(picture);
        }
        return pictures;
    }
    static double detail(const imaging_test::Decoded& p, const Kyv_Rect_t& r) {
        return test::laplacianEnergy(p.y.data(), p.width, r.left, r.top, r.left + r.width, r.top + r.height);
    }

    test::ScopedTestDir mDir;
};

// SFBokehParams On: the shot's bokeh picture keeps the face's fine detail
// and blurs the flag beside the head; the depth capture hands over one depth
// map (a JPEG) and one render item.
TEST_F(KyvBokehShotTest, DoSnapshot_WhenSingleFrameBokehIsOn_BlursBesideTheFaceAndHandsOverTheDepthMap) {
    const std::vector<imaging_test::Decoded> plain = shoot(0x70000, "NORMAL");
    ASSERT_EQ(plain.size(), 1u);
    ASSERT_EQ(plain[0].width, kSide);
    KyvFaceFinder finder;
    ASSERT_EQ(finder.loadDefault(), KYV_OK);
    std::vector<Kyv_Rect_t> faces;
    ASSERT_EQ(finder.find(plain[0].y.data(), kSide, kSide, kSide, 1, &faces), KYV_OK);
    ASSERT_EQ(faces.size(), 1u);
    const Kyv_Rect_t f = faces[0];
    Kyv_Rect_t face{f.left + f.width / 4, f.top + f.height / 4, f.width / 2, f.height / 2, 0, 0};
    // Beside the head at the height of the eyes, on the wider side.
    const bool right = f.left + f.width / 2 < kSide / 2;
    const int32_t bx = right ? std::min(kSide - 2 - f.width / 2, f.left + 2 * f.width) : std::max(1, f.left - 3 * f.width / 2);
    Kyv_Rect_t beside{bx, face.top, f.width / 2, face.height, 0, 0};
    ASSERT_GT(detail(plain[0], beside), 0.0);

    send("SFBokehParams", R"({"mode":"On","level":6})");
    const size_t itemsBefore = mHost->auxiliaryItems().size();
    const std::vector<imaging_test::Decoded> shots = shoot(0x70001, "SF_BOKEH");
    ASSERT_FALSE(shots.empty());
    bool bokeh = false;
    for (const imaging_test::Decoded& p : shots) {
        if (p.width != kSide) continue;
        bokeh = bokeh || (detail(p, face) >= 0.8 * detail(plain[0], face) &&
                          detail(p, beside) <= 0.5 * detail(plain[0], beside));
    }
    EXPECT_TRUE(bokeh);
    int maps = 0, renders = 0;
    const auto items = mHost->auxiliaryItems();
    for (size_t i = itemsBefore; i < items.size(); ++i) {
        if (auto map = std::dynamic_pointer_cast<KyvAuxiliaryFrameData>(items[i]); map && map->getLabel() == "DDM:DepthMap") {
            ++maps;
            const std::vector<uint8_t> jpeg = map->getLuma();
            ASSERT_GT(jpeg.size(), 2u);
            EXPECT_EQ(jpeg[0], 0xFF);
            EXPECT_EQ(jpeg[1], 0xD8);
            EXPECT_EQ(map->getFormat(), "JPEG");
        }
        if (auto render = std::dynamic_pointer_cast<KyvAuxiliaryDataDepthRender>(items[i]);
            render && render->getLabel() == "DDM:DepthRender") {
            ++renders;
        }
    }
    EXPECT_EQ(maps, 1);
    EXPECT_EQ(renders, 1);
}

}  // namespace
}  // namespace kyv
