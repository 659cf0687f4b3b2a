// The second camera's preview on a host with two cameras: the preview algorithms of the shipped documents get each key preview with the second camera's view of the same instant.
#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "ImagingTestUtils.h"
#include "KyvAlgConfigBase.h"
#include "KyvPreview.h"
#include "KyvPreviewHandlerThread.h"
#include "KyvShotFixture.h"
#include "KyvSimulatedHost.h"
#include "KyvStatus.h"

namespace kyv {
namespace {

// Runs the preview chain on a simulated two-camera host and checks which frames reach the
// real-time bokeh's place in it. The fixture first swaps that algorithm's maker for one creating a
// recording adapter; the test then opens a session with a shipped document, switches the bokeh on
// and sends frames. Each run of the adapter appends a SeenPair to the global gSeen, which the test
// compares with the host's timestamps and the source's right view once the preview thread is idle.
// The same test runs for a colour and a monochrome second camera.
constexpr int32_t kPreviewWidth = 160;
constexpr int32_t kPreviewHeight = 120;

// The luma of a frame row by row without its stride's padding.
std::vector<uint8_t> lumaOf(const sp<KyvPixelFrameData>& frame) {
    std::vector<uint8_t> luma;
    // A null or unmappable frame gives an empty vector, which cannot equal the luma of a real
    // picture.
    if (frame == nullptr || frame->checkAndMapBuffers() != 0) return luma;
    const uint8_t* data = frame->getLumaBuffer()->getData();
    for (int32_t row = 0; row < frame->getHeight(); ++row) {
        const uint8_t* start = data + static_cast<size_t>(row) * frame->getStride();
        luma.insert(luma.end(), start, start + frame->getWidth());
    }
    return luma;
}

bool neutralChroma(const sp<KyvPixelFrameData>& frame) {
    if (frame == nullptr || frame->checkAndMapBuffers() != 0 || frame->getChromaBuffer() == nullptr) return false;
    const uint8_t* data = frame->getChromaBuffer()->getData();
    // Chroma has half the rows, rounded up, each as many bytes wide as the picture: 160x120 gives
    // 60 rows of 160 bytes. A single byte other than 128 means colour.
    for (int32_t row = 0; row < (frame->getHeight() + 1) / 2; ++row) {
        for (int32_t col = 0; col < frame->getWidth(); ++col) {
            if (data[static_cast<size_t>(row) * frame->getStride() + col] != 128) return false;
        }
    }
    return true;
}

// One run of the preview chain as the real-time bokeh's place in it saw it.
struct SeenPair {
    int64_t inputTimestamp = 0;
    // Counts the list's entries, a null one included; the alternate fields below then keep their
    // defaults.
    size_t alternates = 0;
    int64_t alternateTimestamp = 0;
    std::vector<uint8_t> alternateLuma;
    bool alternateNeutral = false;
};

// Guards gSeen. Both are global because the chain creates the adapter through its maker, leaving
// the test no pointer to ask for results.
std::mutex gSeenLock;
std::vector<SeenPair> gSeen;

// Stands in the real-time bokeh's row: notes what each run hands it.
class KyvPairRecordingAdapter : public KyvAlgConfigBase {
public:
    KyvPairRecordingAdapter(KyvPreview* preview, const std::shared_ptr<const KyvAlgParametersBase>& config)
        : KyvAlgConfigBase(KyvPreviewOwner{preview}, config->algorithmId, "PairRecording", "1.0.0") {}

    static sp<KyvAlgConfigBase> make(KyvPreview* preview, const std::shared_ptr<const KyvAlgParametersBase>& config) {
        return sp<KyvPairRecordingAdapter>::make(preview, config);
    }

    // Copies timestamps and pixels instead of keeping the frames, so the record does not depend on
    // what happens to their buffers after the run. The lock is taken only for the append, after
    // the copying.
    int32_t process() override {
        const FrameList inputs = getInputFrames();
        const FrameList alternates = getAltInputFrames();
        SeenPair seen;
        seen.inputTimestamp = !inputs.empty() && inputs[0] != nullptr ? inputs[0]->getTimestamp() : 0;
        seen.alternates = alternates.size();
        if (!alternates.empty() && alternates[0] != nullptr) {
            seen.alternateTimestamp = alternates[0]->getTimestamp();
            seen.alternateLuma = lumaOf(alternates[0]);
            seen.alternateNeutral = neutralChroma(alternates[0]);
        }
        std::lock_guard<std::mutex> lock(gSeenLock);
        gSeen.push_back(std::move(seen));
        return KYV_OK;
    }
};

struct HostCase {
    const char* name;
    const char* documentPath;
    bool mono;
    // GoogleTest finds this by argument lookup and prints the case's name instead of its raw
    // bytes.
    friend void PrintTo(const HostCase& c, std::ostream* os) { *os << c.name; }
};

class KyvStereoPreviewTest : public ::testing::TestWithParam<HostCase>, public test::ShotFixtureBase {
protected:
    // The maker is replaced before the test body opens a session, so the chain built there gets
    // the recorder. Clearing gSeen drops the records of the previous case.
    KyvStereoPreviewTest() : mPrevious(KyvPreview::replaceAdapterMaker(KYV_ALGO_RT_BOKEH, &KyvPairRecordingAdapter::make)) {
        std::lock_guard<std::mutex> lock(gSeenLock);
        gSeen.clear();
    }
    ~KyvStereoPreviewTest() override {
        closeShotSession();
        mEngine.reset();
        mHost.reset();
        // The replacement is not tied to one KyvPreview object, so without this later tests in the
        // process would get the recorder too. It comes after the session, engine and host are
        // gone.
        KyvPreview::replaceAdapterMaker(KYV_ALGO_RT_BOKEH, mPrevious);
    }

private:
    KyvPreview::AdapterMaker mPrevious;
};

TEST_P(KyvStereoPreviewTest, PreviewChain_WhenTheHostHasASecondCamera_TakesItsViewOfTheSameInstantAsAlternateInput) {
    const HostCase& c = GetParam();
    KyvSimulatedHost::Options options;
    options.previewWidth = kPreviewWidth;
    options.previewHeight = kPreviewHeight;
    options.fullWidth = 320;
    options.fullHeight = 240;
    options.stereo = "synthetic";
    options.mono = c.mono;
    replaceHost(options);
    ASSERT_TRUE(mHost->isValid());
    const std::vector<uint8_t> document = imaging_test::readFile(c.documentPath);
    mConfig.assign(document.begin(), document.end());
    ASSERT_NO_FATAL_FAILURE(openShotSession());
    // The app switches the real-time bokeh on: its row joins the chain.
    send("RTBokehMode", "\"On\"");

    constexpr int kFrames = 6;
    std::vector<int64_t> timestamps;
    for (int i = 0; i < kFrames; ++i) {
        const KyvSimulatedHost::FrameResult result = frame();
        EXPECT_EQ(result.previewStatus, KYV_OK);
        EXPECT_EQ(result.altPreviewStatus, KYV_OK);
        timestamps.push_back(result.timestamp);
        // Lets each pair's run finish before the next frame is sent, so that gSeen[i] belongs to
        // timestamps[i].
        mEngine->getPreviewHandlerThread()->waitForIdle();
    }

    const std::vector<uint8_t> right = lumaOf(mHost->getStereoSource()->renderRight(kPreviewWidth, kPreviewHeight));
    const std::vector<uint8_t> left = lumaOf(mHost->getStereoSource()->renderLeft(kPreviewWidth, kPreviewHeight));
    // Were the views alike, or both empty after a failed render, matching the right one would not
    // prove which camera the alternate came from.
    ASSERT_NE(right, left);
    std::lock_guard<std::mutex> lock(gSeenLock);
    // Each instant's pair runs once both previews are in.
    ASSERT_EQ(gSeen.size(), timestamps.size());
    for (size_t i = 0; i < gSeen.size(); ++i) {
        SCOPED_TRACE(i);
        const SeenPair& seen = gSeen[i];
        EXPECT_EQ(seen.inputTimestamp, timestamps[i]);
        ASSERT_EQ(seen.alternates, 1u);
        EXPECT_EQ(seen.alternateTimestamp, timestamps[i]);
        // The pair's right view (its luma on the monochrome camera, without colour).
        EXPECT_TRUE(seen.alternateLuma == right);
        // Checked both ways: the monochrome camera's chroma must be 128 throughout, while the
        // colour camera's must hold some other value.
        EXPECT_EQ(seen.alternateNeutral, c.mono);
    }
}

INSTANTIATE_TEST_SUITE_P(Shipped, KyvStereoPreviewTest,
                         ::testing::Values(HostCase{"stereo", KYV_PRODUCT_CONFIG, false},
                                           HostCase{"mono", KYV_PRODUCT_MONO_CONFIG, true}),
                         [](const ::testing::TestParamInfo<HostCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kyv
