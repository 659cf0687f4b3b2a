// End to end on the simulated host: a picture holding a QR code made by qrencode, the product configuration, barcode detection on; the host gets the code as a barcode scene property.
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KyvBGAnalysisThread.h"
#include "KyvEngine.h"
#include "KyvFGAnalysisThread.h"
#include "KyvRingBufferThread.h"
#include "KyvScenePropertyBase.h"
#include "KyvScopedManualClock.h"
#include "KyvSimulatedHost.h"
#include "KyvStatus.h"

namespace kyv {
namespace {

std::string productConfig() {
    std::ifstream in(KYV_PRODUCT_CONFIG, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class HostBarcodeTest : public ::testing::Test {
protected:
    HostBarcodeTest() : mClock(ms2ns(100000)) {
        KyvSimulatedHost::Options options;
        options.previewWidth = 640;
        options.previewHeight = 480;
        options.fullWidth = 640;
        options.fullHeight = 480;
        options.jpegPath = KYV_QR_PICTURE;
        mHost = std::make_unique<KyvSimulatedHost>(options);
        mEngine = std::make_unique<KyvEngine>(mHost.get());
    }
    ~HostBarcodeTest() override {
        mEngine.reset();
        mHost.reset();
    }
    // The first barcode property the host got, null before.
    std::shared_ptr<const KyvScenePropertyBarcode> barcode() const {
        for (const auto& property : mHost->sceneProperties()) {
            auto found = std::dynamic_pointer_cast<const KyvScenePropertyBarcode>(property);
            if (found != nullptr) return found;
        }
        return nullptr;
    }

    test::ScopedManualClock mClock;  // declared first: goes after the engine's threads
    std::unique_ptr<KyvSimulatedHost> mHost;
    std::unique_ptr<KyvEngine> mEngine;
};

TEST_F(HostBarcodeTest, Zxing_QrCodeInThePicture_ReachesTheHostWithItsExactText) {
    const std::string config = productConfig();
    const std::string tuning(128, 't');
    ASSERT_EQ(mEngine->init("kestrel", reinterpret_cast<const uint8_t*>(config.data()), config.size(), tuning.c_str(),
                            tuning.size()),
              KYV_OK);
    ASSERT_EQ(mEngine->start("0", mHost->makeCharacteristics(), "0", true, KyvSimulatedHost::sensorInfoJson()),
              KYV_OK);
    ASSERT_EQ(mHost->openSession(mEngine.get()).first, KYV_OK);
    mEngine->setEvents(R"({"params":[{"BarcodeMode":"On"}]})");
    // The decoder runs every 500 ms of the (manual) clock on the newest
    // preview frame; 3 s of frames leave it several runs.
    for (int i = 0; i < 90 && barcode() == nullptr; ++i) {
        mClock->advanceMs(33);
        mHost->stepFrame(mEngine.get());
        mEngine->getRingBufferThread()->waitForIdle();
        for (int round = 0; round < 2; ++round) {
            mEngine->getBGAnalysisThread()->waitForIdle();
            mEngine->getFGAnalysisThread()->waitForIdle();
        }
    }
    const std::shared_ptr<const KyvScenePropertyBarcode> found = barcode();
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->getType(), KYV_SCENE_PROPERTY_BARCODE);
    EXPECT_EQ(found->getFormat(), "QR_CODE");
    // The decoded text travels in the byte list; the text is the guessed
    // encoding.
    const std::vector<uint8_t> bytes = found->getRawBytes();
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), KYV_QR_TEXT);
    // The code sits in the middle of the 640x480 picture; its corners too.
    for (const auto& point : found->getPoints()) {
        EXPECT_GT(point.x, 160);
        EXPECT_LT(point.x, 480);
        EXPECT_GT(point.y, 80);
        EXPECT_LT(point.y, 400);
    }
    mHost->closeSession(mEngine.get());
    EXPECT_EQ(mEngine->stop(), KYV_OK);
    EXPECT_EQ(mEngine->deinit(), KYV_OK);
}

}  // namespace
}  // namespace kyv
