// kyv_qc_fd_offline: offline face detection over the project's face finder (frontal-face and eye cascades) and the trained face networks.
//
// A handle points at a record laid out as the header says: the library's
// state pointer, the face count, then the face records. The cascades and the
// networks are loaded once per process and shared by every handle; the
// finder serialises its own calls and the networks run under their own lock,
// so handles may be used on different threads (one thread per handle at a
// time).
#include "kyv_qc_fd_offline.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include <libyuv/scale.h>

#include "KyvFaceAnalyzer.h"
#include "KyvFaceFinder.h"
#include "KyvFaceNetFiles.h"
#include "KyvFcvLib.h"
#include "KyvSaturatedMath.h"
#include "KyvStatus.h"

#define LOG_TAG "kyv_qc_fd_offline"
#include "KyvLog.h"

namespace {

using kyv::KyvFaceFinder;
using kyv::Kyv_Rect_t;
using kyv::kyvIntFromDouble;
using kyv::facenet::KyvFaceAnalysis;
using kyv::facenet::KyvFaceAnalyzer;
using kyv::facenet::KyvFaceNetBox;
using kyv::facenet::KyvFaceNetRgbFrame;

static_assert(sizeof(offline_fd_info_t) == QC_FD_RECORD_SIZE, "a face record is 72 bytes");
static_assert(offsetof(offline_fd_info_t, x) == 8 && offsetof(offline_fd_info_t, left_eye) == 28 &&
                      offsetof(offline_fd_info_t, smile_degree) == 52 && offsetof(offline_fd_info_t, roll_dir) == 60 &&
                      offsetof(offline_fd_info_t, reye_blink) == 68,
              "face record offsets");
static_assert(offsetof(qc_fd_handle_header_t, num_faces) == QC_FD_NUM_FACES_OFFSET, "count at byte 8");

constexpr int32_t kWorkingSide = 640;  // longer side of the copy searched
constexpr int8_t kScoreFace = 50;      // a face box; each eye found in it adds kScoreEye
constexpr int8_t kScoreEye = 25;

// Blink from the eye aspect ratio of the six landmarks of each eye
// (|p1-p5| + |p2-p4|) / (2 |p0-p3|): open eyes measure about 0.3 (0.28 to
// 0.30 on the reference portraits); an eye counts as closed below 0.2, the
// threshold of Soukupova and Cech, "Real-Time Eye Blink Detection using
// Facial Landmarks" (2016). Each eye's blink value goes linearly from 0 at
// 0.3 to 100 at 0.1, so 50 sits on the threshold; the face blinks when the
// mean ratio of both eyes is below it (the two values add up past 100).
constexpr float kEyeOpenRatio = 0.3f;
constexpr float kBlinkRatio = 0.2f;

uint8_t blinkValue(float ratio) {
    const float value = (kEyeOpenRatio - ratio) / (2.0f * (kEyeOpenRatio - kBlinkRatio)) * 100.0f;
    return kyvIntFromDouble<uint8_t>(std::round(std::clamp(value, 0.0f, 100.0f)));
}

uint8_t percent(float probability) {
    return kyvIntFromDouble<uint8_t>(std::round(std::clamp(probability, 0.0f, 1.0f) * 100.0f));
}

// The landmark and expression networks, loaded once; null when their files
// are missing or altered. Runs one face at a time under lock.
struct Networks {
    std::mutex lock;
    KyvFaceAnalyzer analyzer;  // guarded by lock
    KyvFaceAnalysis analysis;  // guarded by lock
};

Networks* sharedNetworks() {
    static std::once_flag once;
    static std::unique_ptr<Networks> networks;
    std::call_once(once, [] {
        auto loaded = std::make_unique<Networks>();
        if (loaded->analyzer.load(kyv::facenet::KyvFaceNetFiles::defaultFolder(), KyvFaceAnalyzer::EXPRESSIONS) ==
            kyv::KYV_OK) {
            networks = std::move(loaded);
        } else {
            KYV_LOGE("QcFdCreate: the landmark and expression networks are not installed or altered");
        }
    });
    return networks.get();
}

// Landmarks, eyes, mouth, smile and blink of one face found in the working
// copy (rgb); coordinates scaled back by fx, fy into info.
void describeFace(const kyv::facenet::KyvFaceNetImage& rgb, const Kyv_Rect_t& box, double fx, double fy,
                  offline_fd_info_t& info) {
    Networks* networks = sharedNetworks();
    if (networks == nullptr || !rgb.valid()) return;
    std::lock_guard<std::mutex> guard(networks->lock);
    const KyvFaceNetBox face{static_cast<float>(box.left), static_cast<float>(box.top),
                             static_cast<float>(box.right - box.left), static_cast<float>(box.bottom - box.top)};
    KyvFaceAnalysis& analysis = networks->analysis;
    if (networks->analyzer.analyse(rgb, face, analysis) != kyv::KYV_OK) return;
    auto place = [fx, fy](const kyv::facenet::KyvFaceNetPoint& p, int32_t* out) {
        out[0] = kyvIntFromDouble<int32_t>(std::round(p.x * fx));
        out[1] = kyvIntFromDouble<int32_t>(std::round(p.y * fy));
    };
    place(analysis.leftEye(), info.left_eye);
    place(analysis.rightEye(), info.right_eye);
    place(analysis.mouth(), info.mouth);
    if (analysis.hasExpressions) {
        const float happy = analysis.expressions[kyv::facenet::KyvFaceDenseNet::HAPPY];
        info.smile_degree = percent(happy);
        info.smile_score = percent(std::max(happy, 1.0f - happy));
    }
    const float left = analysis.leftEyeAspectRatio(), right = analysis.rightEyeAspectRatio();
    info.leye_blink = blinkValue(left);
    info.reye_blink = blinkValue(right);
    info.blink_detected = (left + right) / 2.0f < kBlinkRatio ? 100 : 0;
}

// The shared finder with both cascades; null when they could not be loaded.
KyvFaceFinder* sharedFinder() {
    static std::once_flag once;
    static std::unique_ptr<KyvFaceFinder> finder;
    std::call_once(once, [] {
        auto loaded = std::make_unique<KyvFaceFinder>();
        if (loaded->loadDefault() == kyv::KYV_OK && loaded->loadEyesDefault() == kyv::KYV_OK) {
            finder = std::move(loaded);
        } else {
            KYV_LOGE("QcFdCreate: face or eye cascade not installed");
        }
    });
    return finder.get();
}

// The library's state behind a handle; the handle is record.data().
struct Detector {
    int32_t maxFaces = 0;
    std::vector<uint64_t> record;  // 8-byte aligned header and face records
    std::vector<uint8_t> working;  // the copy searched
    std::vector<uint8_t> workingNv12;  // the same size in colour, for the networks
    KyvFaceNetRgbFrame rgb;

    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(record.data()); }
};

Detector* detectorOf(void* handle) {
    uint64_t state = 0;
    std::memcpy(&state, handle, sizeof(state));
    return reinterpret_cast<Detector*>(static_cast<uintptr_t>(state));
}

int32_t roundScaled(int32_t value, double factor) { return static_cast<int32_t>(value * factor + 0.5); }

}  // namespace

extern "C" {

int32_t QcFdCreate(void** handle, const int32_t* max_faces) {
    if (handle == nullptr || max_faces == nullptr || *max_faces < 1 || *max_faces > QC_FD_MAX_FACES_LIMIT) {
        KYV_LOGE("QcFdCreate: bad arguments (%p, %d)", static_cast<void*>(handle),
                 max_faces != nullptr ? *max_faces : 0);
        return -1;
    }
    *handle = nullptr;
    if (sharedFinder() == nullptr || sharedNetworks() == nullptr) return -2;
    std::unique_ptr<Detector> detector(new (std::nothrow) Detector());
    if (detector == nullptr) return -3;
    detector->maxFaces = *max_faces;
    const size_t bytes = QC_FD_RECORDS_OFFSET + static_cast<size_t>(*max_faces) * QC_FD_RECORD_SIZE;
    detector->record.assign((bytes + sizeof(uint64_t) - 1) / sizeof(uint64_t), 0);
    const uint64_t state = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(detector.get()));
    std::memcpy(detector->bytes(), &state, sizeof(state));
    *handle = detector->bytes();
    detector.release();  // owned through the handle until QcFdDestroy
    return 0;
}

int32_t QcFdProcess(void* handle, const uint8_t* nv12, int32_t stride, int32_t height) {
    if (handle == nullptr || nv12 == nullptr || stride < 2 || height < 2) {
        KYV_LOGE("QcFdProcess: bad arguments (%p, %p, %d, %d)", handle, static_cast<const void*>(nv12), stride,
                 height);
        return -1;
    }
    Detector* detector = detectorOf(handle);
    uint8_t* record = detector->bytes();
    record[QC_FD_NUM_FACES_OFFSET] = 0;
    KyvFaceFinder* finder = sharedFinder();
    if (finder == nullptr) return -4;

    // The copy searched: the luma at most kWorkingSide pixels long.
    const int32_t width = stride;
    const double shrink = std::min(1.0, static_cast<double>(kWorkingSide) / std::max(width, height));
    const int32_t w = std::max(1, roundScaled(width, shrink));
    const int32_t h = std::max(1, roundScaled(height, shrink));
    const uint8_t* plane = nv12;
    if (w != width || h != height) {
        detector->working.resize(static_cast<size_t>(w) * h);
        if (kyv::KyvFcvLibPrivate::scaleDownPlane(nv12, width, height, stride, detector->working.data(), w, h, w) !=
            0) {
            return -4;
        }
        plane = detector->working.data();
    }
    // Every box the face cascade gives is checked for eyes, so more boxes
    // than the maximum are asked for.
    std::vector<Kyv_Rect_t> faces;
    if (finder->find(plane, w, w, h, QC_FD_MAX_FACES_LIMIT, &faces) != kyv::KYV_OK) return -4;

    // The networks read the working copy in colour (even sizes: the chroma
    // planes cover two rows and columns a sample).
    const int32_t colourW = w & ~1, colourH = h & ~1;
    const int32_t fullW = width & ~1, fullH = height & ~1;
    const uint8_t* chroma = nv12 + static_cast<size_t>(stride) * height;
    bool colour = colourW >= 2 && colourH >= 2;
    if (colour && (colourW != fullW || colourH != fullH)) {
        detector->workingNv12.resize(static_cast<size_t>(colourW) * colourH * 3 / 2);
        uint8_t* scaledChroma = detector->workingNv12.data() + static_cast<size_t>(colourW) * colourH;
        colour = libyuv::NV12Scale(nv12, stride, chroma, stride, fullW, fullH, detector->workingNv12.data(), colourW,
                                   scaledChroma, colourW, colourW, colourH, libyuv::kFilterBilinear) == 0 &&
                 detector->rgb.fromNv12(detector->workingNv12.data(), colourW, scaledChroma, colourW, colourW,
                                        colourH, false);
    } else if (colour) {
        colour = detector->rgb.fromNv12(nv12, stride, chroma, stride, fullW, fullH, false);
    }
    if (!colour) KYV_LOGW("QcFdProcess: no colour copy of the %dx%d image: faces without landmarks", width, height);

    // Back to the image's pixels.
    const double fx = static_cast<double>(width) / w, fy = static_cast<double>(height) / h;
    size_t count = 0;
    for (const Kyv_Rect_t& box : faces) {
        if (count >= static_cast<size_t>(detector->maxFaces)) break;
        offline_fd_info_t info;
        std::memset(&info, 0, sizeof(info));
        info.id = static_cast<int32_t>(count) + 1;
        info.x = roundScaled(box.left, fx);
        info.y = roundScaled(box.top, fy);
        info.width = roundScaled(box.right, fx) - info.x;
        info.height = roundScaled(box.bottom, fy) - info.y;
        int32_t score = kScoreFace;
        std::vector<Kyv_Rect_t> eyes;
        if (finder->findEyes(plane, w, w, h, box, &eyes) == kyv::KYV_OK) {
            // Two eyes are left and right; one alone goes to its side of the face.
            for (const Kyv_Rect_t& eye : eyes) {
                const int32_t cx = roundScaled(eye.left + eye.right, fx / 2);
                const int32_t cy = roundScaled(eye.top + eye.bottom, fy / 2);
                const bool left = eyes.size() == 2 ? &eye == &eyes[0] : 2 * cx < 2 * info.x + info.width;
                int32_t* point = left ? info.left_eye : info.right_eye;
                point[0] = cx;
                point[1] = cy;
                score += kScoreEye;
            }
        }
        // A box without an eye is taken for a face-like patch (cloth, foliage)
        // and dropped.
        if (score == kScoreFace) continue;
        info.score = static_cast<int8_t>(score);
        // The landmarks give the eyes (in place of the cascade's), the mouth,
        // smile and blink; gaze and head directions stay 0.
        if (colour) describeFace(detector->rgb.image(), box, fx, fy, info);
        std::memcpy(record + QC_FD_RECORDS_OFFSET + count * QC_FD_RECORD_SIZE, &info, sizeof(info));
        ++count;
    }
    record[QC_FD_NUM_FACES_OFFSET] = static_cast<uint8_t>(count);
    return 0;
}

int32_t QcFdDestroy(void** handle) {
    if (handle == nullptr || *handle == nullptr) return 0;
    std::unique_ptr<Detector> detector(detectorOf(*handle));
    *handle = nullptr;
    return 0;
}

const char* GetVersion(void) { return QC_FD_VERSION; }

}  // extern "C"
