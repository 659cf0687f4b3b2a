// CamReprocessInfo: the label table and the construction of an empty record.
#include "CamReprocessInfo.h"

#define LOG_TAG "CamReprocessInfo"
#include "KyvLog.h"

namespace kyv {
namespace {

constexpr int kDepthDebugFlag = 9;

constexpr std::array<const char*, CamReprocessInfo::KYV_LABEL_COUNT> kLabels = {
    "Sensor Crop left = %d\n",     "Sensor Crop top = %d\n",
    "Sensor Crop width = %d\n",    "Sensor Crop height = %d\n",
    "Sensor ROI Map left = %d\n",  "Sensor ROI Map top = %d\n",
    "Sensor ROI Map width = %d\n", "Sensor ROI Map height = %d\n",
    "CAMIF Crop left = %d\n",      "CAMIF Crop top = %d\n",
    "CAMIF Crop width = %d\n",     "CAMIF Crop height = %d\n",
    "CAMIF ROI Map left = %d\n",   "CAMIF ROI Map top = %d\n",
    "CAMIF ROI Map width = %d\n",  "CAMIF ROI Map height = %d\n",
    "ISP Crop left = %d\n",        "ISP Crop top = %d\n",
    "ISP Crop width = %d\n",       "ISP Crop height = %d\n",
    "ISP ROI Map left = %d\n",     "ISP ROI Map top = %d\n",
    "ISP ROI Map width = %d\n",    "ISP ROI Map height = %d\n",
    "CPP Crop left = %d\n",        "CPP Crop top = %d\n",
    "CPP Crop width = %d\n",       "CPP Crop height = %d\n",
    "CPP ROI Map left = %d\n",     "CPP ROI Map top = %d\n",
    "CPP ROI Map width = %d\n",    "CPP ROI Map height = %d\n",
    "Focal length Ratio = %f\n",
    "Current pipeline mirror flip setting = %d\n",
    "Current pipeline rotation setting = %d\n",
};

}  // namespace

CamReprocessInfo::CamReprocessInfo()
    : labels(kLabels), name("CamReprocessInfo"), version("01.00.000"), id(1) {
    KYV_LOGAD(kDepthDebugFlag, "%s: E", "CamReprocessInfo");
    KYV_LOGAD(kDepthDebugFlag, "%s: CamReprocessInfo: name=%s, version=%s, id=%d", "CamReprocessInfo",
              name.c_str(), version.c_str(), id);
    KYV_LOGAD(kDepthDebugFlag, "%s: X", "CamReprocessInfo");
}

CamReprocessInfo::~CamReprocessInfo() {
    KYV_LOGAD(kDepthDebugFlag, "%s: E", "~CamReprocessInfo");
    KYV_LOGAD(kDepthDebugFlag, "%s: X", "~CamReprocessInfo");
}

}  // namespace kyv
