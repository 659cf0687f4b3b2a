// A stand-in offline face-detection library for tests: it reports 255 faces whatever maximum it was made for, and
// keeps the geometry it was called with.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "kyv_qc_fd_offline.h"

namespace {

// The record holds exactly the maximum's face records; reading past them is
// a heap overflow the sanitizer reports.
struct Detector {
    std::vector<uint8_t> record;
};

std::mutex gLock;  // guards the three below
std::vector<std::unique_ptr<Detector>> gDetectors;
int32_t gLastStride = 0;
int32_t gLastHeight = 0;

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t QcFdCreate(void** handle, const int32_t* max_faces) {
    if (handle == nullptr || max_faces == nullptr || *max_faces < 1) return -1;
    auto detector = std::make_unique<Detector>();
    detector->record.assign(QC_FD_RECORDS_OFFSET + static_cast<size_t>(*max_faces) * QC_FD_RECORD_SIZE, 0);
    *handle = detector->record.data();
    std::lock_guard<std::mutex> lock(gLock);
    gDetectors.push_back(std::move(detector));
    return 0;
}

// Face i: id i + 1 at (100 + 10 i, 50), 40 x 40, eyes at (110, 60) and
// (130, 60), mouth (120, 80), smile 33.
__attribute__((visibility("default"))) int32_t QcFdProcess(void* handle, const uint8_t*, int32_t stride,
                                                           int32_t height) {
    std::lock_guard<std::mutex> lock(gLock);
    auto it = std::find_if(gDetectors.begin(), gDetectors.end(),
                           [handle](const std::unique_ptr<Detector>& d) { return d->record.data() == handle; });
    if (it == gDetectors.end()) return -1;
    Detector* detector = it->get();
    gLastStride = stride;
    gLastHeight = height;
    const size_t records = (detector->record.size() - QC_FD_RECORDS_OFFSET) / QC_FD_RECORD_SIZE;
    for (size_t i = 0; i < records; ++i) {
        offline_fd_info_t info;
        std::memset(&info, 0, sizeof(info));
        info.id = static_cast<int32_t>(i) + 1;
        info.score = 90;
        info.x = 100 + 10 * static_cast<int32_t>(i);
        info.y = 50;
        info.width = info.height = 40;
        info.left_eye[0] = 110, info.left_eye[1] = 60;
        info.right_eye[0] = 130, info.right_eye[1] = 60;
        info.mouth[0] = 120, info.mouth[1] = 80;
        info.smile_degree = 33;
        std::memcpy(detector->record.data() + QC_FD_RECORDS_OFFSET + i * QC_FD_RECORD_SIZE, &info, sizeof(info));
    }
    detector->record[QC_FD_NUM_FACES_OFFSET] = 255;
    return 0;
}

__attribute__((visibility("default"))) int32_t QcFdDestroy(void** handle) {
    if (handle == nullptr || *handle == nullptr) return 0;
    std::lock_guard<std::mutex> lock(gLock);
    void* record = *handle;
    gDetectors.erase(std::remove_if(gDetectors.begin(), gDetectors.end(),
                                    [record](const std::unique_ptr<Detector>& d) { return d->record.data() == record; }),
                     gDetectors.end());
    *handle = nullptr;
    return 0;
}

__attribute__((visibility("default"))) const char* GetVersion(void) { return "01.00.000"; }

__attribute__((visibility("default"))) void OverCountLastImage(int32_t* stride, int32_t* height) {
    std::lock_guard<std::mutex> lock(gLock);
    *stride = gLastStride;
    *height = gLastHeight;
}

}  // extern "C"
