// Tests of the depth parameter record's calibration version and of the camera reprocess information.
#include "Kyv_DepthParams_t.h"

#include <string>

#include <gtest/gtest.h>

#include "CamReprocessInfo.h"
#include "KyvDebugGlobals.h"
#include "KyvLogCollector.h"
#include "KyvTestCapabilities.h"

namespace kyv {
namespace {

using test::intCaps;
using test::LogCollector;

TEST(KyvDepthParamsTest, UpdateCalibrationVersion_WhenTextVaries_PublishesVersionOrLogs) {
    const char* kNotFound = "Kyv_DepthParams_t: updateCalibrationVersion: cannot find valid calibration version info";
    // The number's prefix picks the base: 0x12 gives 18, 010 gives 8 and a plain 7 gives 7. The
    // value must be closed by a newline, so a marker on an unfinished last line counts as not
    // found. Text without digits still publishes 0, which is why -1 and not 0 stands for nothing
    // published. 0x1ffffffff is 8589934591, too large for 32 bits, and is refused rather than cut
    // down.
    struct Case {
        const char* title;
        std::string text;
        int64_t version;  // -1: nothing published
    } cases[] = {
        {"hexadecimal", "head\nCalibration OTP format version = 0x12\ntail", 18},
        {"decimal", "Calibration OTP format version = 7\n", 7},
        {"octal", "Calibration OTP format version = 010\n", 8},
        {"first marker wins", "Calibration OTP format version = 3\nCalibration OTP format version = 4\n", 3},
        {"no newline after the marker", "Calibration OTP format version = 0x12", -1},
        {"no marker", "Calibration OTP version = 0x12\n", -1},
        {"no number reads 0", "Calibration OTP format version = none\n", 0},
        {"an empty value reads 0", "Calibration OTP format version = \n", 0},
        {"beyond 32 bits", "Calibration OTP format version = 0x1ffffffff\n", -1},
        {"empty", "", -1},
    };
    for (const Case& c : cases) {
        LogCollector log;
        auto caps = std::make_shared<KyvCapabilities>();
        Kyv_DepthParams_t::updateCalibrationVersion(caps, c.text);
        auto published = intCaps(*caps);
        if (c.version >= 0) {
            // Comparing the whole map makes sure that 27 is the only integer entry and that it has
            // a single value.
            EXPECT_EQ(published, (std::map<int32_t, std::vector<int32_t>>{{27, {static_cast<int32_t>(c.version)}}}))
                    << c.title;
        } else {
            EXPECT_TRUE(published.empty()) << c.title;
            EXPECT_EQ(log.count(kNotFound), 1u) << c.title;
        }
    }
    // Without a capability store nothing is published, but the text is still read.
    LogCollector log;
    std::shared_ptr<KyvCapabilities> noStore;
    Kyv_DepthParams_t::updateCalibrationVersion(noStore, "Calibration OTP format version = 1\n");
    EXPECT_EQ(log.count(kNotFound), 0u);
    // The same text without its closing newline is now reported, which shows that the reading goes
    // on even with no store to publish to.
    Kyv_DepthParams_t::updateCalibrationVersion(noStore, "Calibration OTP format version = 1");
    EXPECT_EQ(log.count(kNotFound), 1u);
}

TEST(KyvDepthParamsTest, CamReprocessInfo_WhenConstructed_HoldsLabelTableAndEmptyCrops) {
    const char* const kLabels[] = {
        "Sensor Crop left = %d\n",     "Sensor Crop top = %d\n",     "Sensor Crop width = %d\n",
        "Sensor Crop height = %d\n",   "Sensor ROI Map left = %d\n", "Sensor ROI Map top = %d\n",
        "Sensor ROI Map width = %d\n", "Sensor ROI Map height = %d\n", "CAMIF Crop left = %d\n",
        "CAMIF Crop top = %d\n",       "CAMIF Crop width = %d\n",    "CAMIF Crop height = %d\n",
        "CAMIF ROI Map left = %d\n",   "CAMIF ROI Map top = %d\n",   "CAMIF ROI Map width = %d\n",
        "CAMIF ROI Map height = %d\n", "ISP Crop left = %d\n",       "ISP Crop top = %d\n",
        "ISP Crop width = %d\n",       "ISP Crop height = %d\n",     "ISP ROI Map left = %d\n",
        "ISP ROI Map top = %d\n",      "ISP ROI Map width = %d\n",   "ISP ROI Map height = %d\n",
        "CPP Crop left = %d\n",        "CPP Crop top = %d\n",        "CPP Crop width = %d\n",
        "CPP Crop height = %d\n",      "CPP ROI Map left = %d\n",    "CPP ROI Map top = %d\n",
        "CPP ROI Map width = %d\n",    "CPP ROI Map height = %d\n",  "Focal length Ratio = %f\n",
        "Current pipeline mirror flip setting = %d\n", "Current pipeline rotation setting = %d\n",
    };
    // Four stages with eight labels each, plus the three closing ones, make 35. The assertion ties
    // this list to the class's count, so the loop neither runs past the list nor leaves a label
    // unchecked.
    static_assert(std::size(kLabels) == CamReprocessInfo::KYV_LABEL_COUNT);
    CamReprocessInfo info;
    for (size_t i = 0; i < CamReprocessInfo::KYV_LABEL_COUNT; ++i) {
        // The characters are compared, not the pointers. The printed number counts from 1, one
        // more than the index.
        EXPECT_STREQ(info.labels[i], kLabels[i]) << "label " << i + 1;
    }
    // Each stage has a crop and a region map; one field of each is sampled, not all of them.
    for (const auto* stage : {&info.sensorCropInfo, &info.camifCropInfo, &info.ispCropInfo, &info.cppCropInfo}) {
        EXPECT_EQ(stage->crop.width, 0);
        EXPECT_EQ(stage->roiMap.height, 0);
    }
    EXPECT_EQ(info.name, "CamReprocessInfo");
    EXPECT_EQ(info.version, "01.00.000");
    EXPECT_EQ(info.id, 1);
}

TEST(KyvDepthParamsTest, CamReprocessInfo_WhenDepthFlagIsSet_LogsConstructionAndDestruction) {
    LogCollector log;
    // Both the constructor and the destructor must run with the flag set, hence the inner block
    // that ends the object's life before the flag goes back to 0. The object made after that runs
    // with the flag off and must write nothing.
    gKyvAlgorithmDebugFlags[9] = 1;
    { CamReprocessInfo info; }
    gKyvAlgorithmDebugFlags[9] = 0;
    { CamReprocessInfo quiet; }
    const std::vector<std::string> expected{
        "CamReprocessInfo: CamReprocessInfo: E",
        "CamReprocessInfo: CamReprocessInfo: CamReprocessInfo: name=CamReprocessInfo, version=01.00.000, id=1",
        "CamReprocessInfo: CamReprocessInfo: X", "CamReprocessInfo: ~CamReprocessInfo: E",
        "CamReprocessInfo: ~CamReprocessInfo: X"};
    // The full list is compared, so a line from the quiet object would show up as a surplus.
    EXPECT_EQ(log.lines(), expected);
}

}  // namespace
}  // namespace kyv
