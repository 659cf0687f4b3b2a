// KyvFaceDetectOffline2: detector handle, contiguous NV12 copy, the library's face records read back.
#include "KyvFaceDetectOffline2.h"

#include <algorithm>
#include <cstring>

#include "KyvAdvBuffer.h"
#include "KyvAlgDebugIndex.h"
#include "KyvDebugGlobals.h"
#include "KyvOfflineFDLoader.h"
#include "KyvPixelFrameData.h"
#include "KyvProfiler.h"
#include "KyvUtils.h"

#define LOG_TAG "KYV_FaceDetectOffline2"
#include "KyvLog.h"

namespace kyv {

namespace {

constexpr int kProfilerIndex = 11;  // stopwatch summaries
constexpr int32_t kOk = 0;
constexpr int32_t kFailed = 1;
constexpr KYV_color_t kBoxColour = 2;
constexpr KYV_color_t kEyeColour = 0;

// A record's fields in the order the library lays them out.
camera_face_t toFace(const offline_fd_info_t& info, int32_t scale) {
    camera_face_t face;
    face.id = info.id;
    face.score = info.score;
    face.rect[0] = info.x * scale;
    face.rect[1] = info.y * scale;
    // The library gives a corner and a size, while the face holds two corners, so the size is
    // added before scaling. With x 100, width 50 and scale 2, rect[0] is 200 and rect[2] is 300.
    face.rect[2] = (info.x + info.width) * scale;
    face.rect[3] = (info.y + info.height) * scale;
    face.left_eye[0] = info.left_eye[0] * scale;
    face.left_eye[1] = info.left_eye[1] * scale;
    face.right_eye[0] = info.right_eye[0] * scale;
    face.right_eye[1] = info.right_eye[1] * scale;
    face.mouth[0] = info.mouth[0] * scale;
    face.mouth[1] = info.mouth[1] * scale;
    // Angles, directions and scores do not depend on the image size and are copied unscaled.
    face.smile_degree = info.smile_degree;
    face.smile_score = info.smile_score;
    face.gaze_angle = info.gaze_angle;
    face.updown_dir = info.updown_dir;
    face.leftright_dir = info.leftright_dir;
    face.roll_dir = info.roll_dir;
    face.left_right_gaze = info.left_right_gaze;
    face.top_bottom_gaze = info.top_bottom_gaze;
    face.blink_detected = info.blink_detected;
    face.leye_blink = info.leye_blink;
    face.reye_blink = info.reye_blink;
    return face;
}

// Keeps the library's corner-and-size form, which DEBUG_drawFaceFD takes, but in full-size pixels.
// The caller's record stays unscaled.
offline_fd_info_t scaled(const offline_fd_info_t& info, int32_t scale) {
    offline_fd_info_t out = info;
    out.x *= scale, out.y *= scale, out.width *= scale, out.height *= scale;
    for (int i = 0; i < 2; ++i) {
        out.left_eye[i] *= scale;
        out.right_eye[i] *= scale;
        out.mouth[i] *= scale;
    }
    return out;
}

}  // namespace

std::atomic<int32_t> KyvFaceDetectOffline2::sDumpCount{0};

// Creates nothing: the detector handle is made and destroyed within each processImages call.
int32_t KyvFaceDetectOffline2::init() {
    if (kyvAlgorithmDebugEnabled(KYV_LOGAD_OFFLINE_FACE_DETECT)) KYV_LOGD("%s", __func__);
    return kOk;
}

// Checks the library and the image before it makes a handle; once the handle is made, each later
// exit destroys it. Faces are appended only after the detection has succeeded, so a failed call
// leaves out as it was, and a successful one keeps the faces already in the list.
int32_t KyvFaceDetectOffline2::processImages(const iBuffers_t& detection, const iBuffers_t& fullSize,
                                             oFaceInfo_t& out, iParams_t& params, int32_t scale) {
    const bool debug = kyvAlgorithmDebugEnabled(KYV_LOGAD_OFFLINE_FACE_DETECT);
    if (debug) KYV_LOGD("%s", __func__);
    const KyvOfflineFDFuncTable_t* table = KyvOfflineFDLibContainer::get();
    if (table == nullptr) {
        KYV_LOGE("%s: Kyv offline fd interface lib not present", __func__);
        return kFailed;
    }
    if (!KyvOfflineFDLibContainer::checkVersion()) {
        KYV_LOGE("%s: incompatible version between the KyvOfflineFDLib and the kyv offline fd interface lib",
                 __func__);
        return kFailed;
    }
    // Also guards the size arithmetic below: with height and width at least 1 and stride no
    // smaller than width, the conversions to size_t cannot wrap a negative number.
    if (detection.luma == nullptr || detection.chroma == nullptr || detection.height < 1 ||
        detection.stride < detection.width || detection.width < 1) {
        KYV_LOGE("%s: invalid detection image (%p, %p, %dx%d stride %d)", __func__,
                 static_cast<void*>(detection.luma), static_cast<void*>(detection.chroma), detection.width,
                 detection.height, detection.stride);
        return kFailed;
    }

    void* handle = nullptr;
    // Copied before the library receives the field's address, so the read loop is bounded by the
    // value the handle was requested with.
    const int32_t maxFaces = params.maxNumFaces;
    const int32_t created = table->QcFdCreate(&handle, &params.maxNumFaces);
    if (created != 0 || handle == nullptr) {
        KYV_LOGE("%s: Init failure (%d)", __func__, created);
        return kFailed;
    }

    // One contiguous NV12 image: luma rows, then chroma rows, same stride.
    // Every byte is copied over, so the buffer needs no clearing.
    const size_t lumaBytes = static_cast<size_t>(detection.height) * static_cast<size_t>(detection.stride);
    // NV12 chroma has half as many rows as luma at the same stride. For stride 1280 and height 720
    // that is 921600 + 460800 bytes. Whole rows are copied, padding included, so both source
    // planes must be readable to the end of their last row.
    const size_t chromaBytes = lumaBytes / 2;
    auto buffer = sp<KyvAdvBuffer>::make(KYV_BUFFER_TYPE_SCRATCH, lumaBytes + chromaBytes, 16);
    if (buffer->getData() == nullptr) {
        KYV_LOGE("%s: Failed to create input frame buffer, not enough memory.", __func__);
        table->QcFdDestroy(&handle);
        return kFailed;
    }
    std::memcpy(buffer->getData(), detection.luma, lumaBytes);
    std::memcpy(buffer->getData() + lumaBytes, detection.chroma, chromaBytes);
    if (debug) {
        KYV_LOGD("%s: max_num_faces:%d, input frame addr: %p, W:%d,H:%d,S:%d", __func__, maxFaces,
                 static_cast<void*>(buffer->getData()), detection.width, detection.height, detection.stride);
    }

    sp<KyvPixelFrameData> drawing;
    if (params.debugDraw) {
        drawing = KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, 2, KYV_COLOR_SPACE_NV21, 0, fullSize.width,
                                                    fullSize.height, fullSize.stride);
        // The drawing is only a debugging aid: if it cannot be made or filled it stays null, the
        // steps that use it are skipped and the detection goes on.
        if (drawing != nullptr && drawing->copyBuffers(fullSize.luma, fullSize.chroma) != 0) drawing.clear();
    }

    KyvProfiler profiler;
    profiler.startClock("KYV_FaceDetectOffline2 Process");
    // The row length passed is the stride, not the width, because the copy keeps the padding. With
    // width 1280 and stride 1344, passing 1280 would shift each row by 64 bytes against the one
    // before.
    const int32_t processed = table->QcFdProcess(handle, buffer->getData(), detection.stride, detection.height);
    profiler.stopClock("KYV_FaceDetectOffline2 Process");
    if (kyvAlgorithmDebugEnabled(kProfilerIndex)) profiler.logStopWatch();
    if (processed != 0) {
        KYV_LOGE("%s: Process failure (%d)", __func__, processed);
        table->QcFdDestroy(&handle);
        return kFailed;
    }

    // The count byte is the library's word: never more records than the
    // maximum the handle was made for (the records beyond it do not exist).
    const auto* record = static_cast<const uint8_t*>(handle);
    // The results lie in the memory behind the handle, so they must be read before QcFdDestroy.
    // With 12 reported and a maximum of 10, ten records are read; a maximum of 0 or less reads
    // none.
    for (int32_t i = 0; i < std::min<int32_t>(record[QC_FD_NUM_FACES_OFFSET], maxFaces); ++i) {
        offline_fd_info_t info;
        // Records are QC_FD_RECORD_SIZE bytes apart. Copying each into a local struct avoids any
        // demand on the alignment of its address.
        std::memcpy(&info, record + QC_FD_RECORDS_OFFSET + static_cast<size_t>(i) * QC_FD_RECORD_SIZE,
                    sizeof(info));
        out.faces.push_back(toFace(info, scale));
        if (drawing != nullptr) {
            const sp<KyvAdvBuffer> luma = drawing->getLumaBuffer(), chroma = drawing->getChromaBuffer();
            DEBUG_drawFaceFD(scaled(info, scale), luma->getData(), chroma->getData(), fullSize.width,
                             fullSize.height, fullSize.stride, kBoxColour, kEyeColour, kEyeColour);
        }
    }
    // Runs even when no face was found, so the dump then shows the plain frame. fetch_add returns
    // the old count, which gives concurrent runs different numbers, starting at 0.
    if (drawing != nullptr) {
        KyvUtils::dumpPixelFrameDataToFile("OfflineFd", drawing, sDumpCount.fetch_add(1));
    }
    table->QcFdDestroy(&handle);
    if (debug) KYV_LOGD("%s: output face size:%zu", __func__, out.faces.size());
    return kOk;
}

void KyvFaceDetectOffline2::DEBUG_drawFaceFD(const offline_fd_info_t& face, uint8_t* luma, uint8_t* chroma,
                                             int32_t width, int32_t height, int32_t stride, KYV_color_t box,
                                             KYV_color_t leftEye, KYV_color_t rightEye) {
    constexpr int32_t kThickness = 10;
    constexpr int32_t kEyeBox = 20;
    // Common path of the three boxes: skips colour -1, turns the index into colour components and
    // draws. Both planes use the same stride, hence the repeated argument.
    auto draw = [&](KYV_color_t colour, int32_t x, int32_t y, int32_t w, int32_t h) {
        if (colour == -1) return;
        uint8_t c0 = 255, c1 = 0, c2 = 0;
        KyvUtils::mapColor(colour, c0, c1, c2);
        KyvUtils::drawBox_NV21(luma, chroma, x, y, w, h, kThickness, width, height, stride, stride, c0, c1, c2);
    };
    draw(box, face.x, face.y, face.width, face.height);
    // An eye is a centre point, so half the box size is subtracted to get the corner: an eye at
    // (100, 60) gives a box from (90, 50), 20 pixels on each side.
    draw(leftEye, face.left_eye[0] - kEyeBox / 2, face.left_eye[1] - kEyeBox / 2, kEyeBox, kEyeBox);
    draw(rightEye, face.right_eye[0] - kEyeBox / 2, face.right_eye[1] - kEyeBox / 2, kEyeBox, kEyeBox);
}

}  // namespace kyv
