// CamReprocessInfo: the label table, the construction of an empty record, the blob readers and the text form.
#include "CamReprocessInfo.h"

#include <cstdio>
#include <cstring>

#define LOG_TAG "CamReprocessInfo"
#include "KyvAlgDebugIndex.h"
#include "KyvLog.h"

namespace kyv {
namespace {

// "debug.kyv.logdd" bit of the blob-layout line.
constexpr uint32_t kLogReprocessBlob = 0x200000;
// Scratch size of one text line.
constexpr size_t kLineSize = 64;
constexpr size_t kStreamRecords = 4;
constexpr size_t kTrailingValues = 5;

int32_t at(const std::vector<int>& blob, int index) {
    return index >= 0 && static_cast<size_t>(index) < blob.size() ? blob[static_cast<size_t>(index)] : 0;
}

void readRect(const std::vector<int>& blob, int& index, Kyv_Rect_t& rect) {
    rect.left = at(blob, index++);
    rect.top = at(blob, index++);
    rect.width = at(blob, index++);
    rect.height = at(blob, index++);
}

size_t recordLength(int type) {
    switch (type) {
        case 2:
            return 11;
        case 3:
            return 12;
        default:
            return 9;
    }
}

void appendLine(std::string& text, const char* format, int32_t value) {
    char line[kLineSize];
    std::snprintf(line, sizeof(line), format, value);
    text += line;
}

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
    KYV_LOGAD(KYV_LOGAD_DEPTH_MAP, "%s: E", "CamReprocessInfo");
    KYV_LOGAD(KYV_LOGAD_DEPTH_MAP, "%s: CamReprocessInfo: name=%s, version=%s, id=%d", "CamReprocessInfo",
              name.c_str(), version.c_str(), id);
    KYV_LOGAD(KYV_LOGAD_DEPTH_MAP, "%s: X", "CamReprocessInfo");
}

CamReprocessInfo::~CamReprocessInfo() {
    KYV_LOGAD(KYV_LOGAD_DEPTH_MAP, "%s: E", "~CamReprocessInfo");
    KYV_LOGAD(KYV_LOGAD_DEPTH_MAP, "%s: X", "~CamReprocessInfo");
}

CamReprocessInfo::CamStreamCropInfo CamReprocessInfo::CamStreamCropInfo::createFromByteBufferType1(
        std::vector<int> blob, int& index) {
    CamStreamCropInfo info;
    info.streamId = at(blob, index++);
    readRect(blob, index, info.crop);
    readRect(blob, index, info.roiMap);
    return info;
}

CamReprocessInfo::CamStreamCropInfo CamReprocessInfo::CamStreamCropInfo::createFromByteBuffer(std::vector<int> blob,
                                                                                              int& index) {
    return createFromByteBufferType1(std::move(blob), index);
}

CamReprocessInfo::CamStreamCropInfo CamReprocessInfo::CamStreamCropInfo::createFromByteBufferType2(
        std::vector<int> blob, int& index) {
    CamStreamCropInfo info;
    info.streamId = at(blob, index++);
    readRect(blob, index, info.crop);
    ++index;
    readRect(blob, index, info.roiMap);
    ++index;
    return info;
}

CamReprocessInfo::CamStreamCropInfo CamReprocessInfo::CamStreamCropInfo::createFromByteBufferType3(
        std::vector<int> blob, int& index) {
    CamStreamCropInfo info = createFromByteBufferType1(blob, index);
    info.extraValue1 = at(blob, index++);
    info.extraValue2 = at(blob, index++);
    info.extraValue3 = static_cast<float>(at(blob, index++));
    return info;
}

size_t CamReprocessInfo::requiredBlobLength(int type) {
    return kStreamRecords * recordLength(type) + kTrailingValues;
}

std::vector<int> CamReprocessInfo::intsFromBytes(const std::vector<uint8_t>& bytes) {
    std::vector<int> ints(bytes.size() / 4);
    for (size_t i = 0; i < ints.size(); ++i) {
        const uint32_t value = static_cast<uint32_t>(bytes[4 * i]) | (static_cast<uint32_t>(bytes[4 * i + 1]) << 8) |
                               (static_cast<uint32_t>(bytes[4 * i + 2]) << 16) |
                               (static_cast<uint32_t>(bytes[4 * i + 3]) << 24);
        ints[i] = static_cast<int>(value);
    }
    return ints;
}

std::shared_ptr<CamReprocessInfo> CamReprocessInfo::createCamReprocessFromBytes(std::vector<int> blob, int type) {
    static const char* const kOperation = "createCamReprocessFromBytes";
    if ((::kyv::gKyvLogDD.load(std::memory_order_relaxed) & kLogReprocessBlob) != 0) {
        __android_log_print(ANDROID_LOG_DEBUG, "KyvStateMachineBaseDepthRender", "%s: Reprocess data blob type: %d",
                            kOperation, type);
    }
    if (blob.size() < requiredBlobLength(type)) {
        KYV_LOGE("%s: blob of %zu integers, layout %d needs %zu", kOperation, blob.size(), type,
                 requiredBlobLength(type));
        return nullptr;
    }
    using Reader = CamStreamCropInfo (*)(std::vector<int>, int&);
    Reader reader = &CamStreamCropInfo::createFromByteBuffer;
    if (type == 1) reader = &CamStreamCropInfo::createFromByteBufferType1;
    if (type == 2) reader = &CamStreamCropInfo::createFromByteBufferType2;
    if (type == 3) reader = &CamStreamCropInfo::createFromByteBufferType3;
    auto info = std::make_shared<CamReprocessInfo>();
    int index = 0;
    info->sensorCropInfo = reader(blob, index);
    info->camifCropInfo = reader(blob, index);
    info->ispCropInfo = reader(blob, index);
    info->cppCropInfo = reader(blob, index);
    const int32_t ratioBits = at(blob, index++);
    std::memcpy(&info->focalLengthRatio, &ratioBits, sizeof(float));
    info->pipelineMirrorFlip = at(blob, index++);
    info->pipelineRotation = at(blob, index++);
    info->trailingValues[0] = at(blob, index++);
    info->trailingValues[1] = at(blob, index++);
    return info;
}

std::string CamReprocessInfo::toString() const {
    std::string text;
    size_t label = 0;
    for (const CamStreamCropInfo* stage : {&sensorCropInfo, &camifCropInfo, &ispCropInfo, &cppCropInfo}) {
        for (const Kyv_Rect_t* rect : {&stage->crop, &stage->roiMap}) {
            appendLine(text, labels[label++], rect->left);
            appendLine(text, labels[label++], rect->top);
            appendLine(text, labels[label++], rect->width);
            appendLine(text, labels[label++], rect->height);
        }
    }
    char line[kLineSize];
    const int written = std::snprintf(line, sizeof(line), labels[label++], static_cast<double>(focalLengthRatio));
    text += line;
    // A cut line still ends as every line does.
    if (written >= static_cast<int>(sizeof(line))) text.back() = '\n';
    appendLine(text, labels[label++], pipelineMirrorFlip);
    appendLine(text, labels[label++], pipelineRotation);
    return text;
}

}  // namespace kyv
