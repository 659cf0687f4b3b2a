// KyvFaceUtils: the engine's one view of the faces of a frame (reading, mapping, rotating, aggregating face lists).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KyvCameraMetadata.h"
#include "KyvFaceRecords.h"
#include "KyvFaceUtilsEngineIntf.h"
#include "KyvPixelFrameData.h"
#include "StrongPointer.h"
#include "camera_face_t.h"

namespace kyv {

class KyvConfig;

// Which vendor tags carry blink, smile and gaze ("vendor-tag-platform").
enum Kyv_faceVendorPlatform_e : int32_t {
    KYV_FACE_PLATFORM_QUORIN = 0,      // the maker's own tags (vendor ids 25 .. 30)
    KYV_FACE_PLATFORM_CODEAURORA = 1,  // vendor ids 6 .. 11
    KYV_FACE_PLATFORM_MEDIATEK = 2,    // the MediaTek face record (vendor id 32)
};

// Every component that needs faces (frame records, analysis, the capture
// adapters for beauty, composition, blink avoidance, flash-eye correction and
// refocus) reaches them through the engine's one face-utilities object
// (KyvEngine::getFaceUtils()). Three variants (KyvMetadataOnlyFaceUtil,
// KyvMetadataPlusOfflineFaceUtils, KyvOfflineOnlyFaceUtils) differ in where
// the faces of a given frame come from; createFaceUtils picks one from the
// configuration's "face-utilities" section.
//
// Coordinates of a list are pixels of the sensor's active array (full frame)
// for faces read from a capture result, of the preview frame after
// scaleFullFacesToPreview. Producers answer an empty pointer when no faces
// could be obtained and an empty vector when the source reports none.
//
// Any thread: the base holds nothing but the engine link and the platform
// fixed at creation; the frame history and a record's metadata are read under
// their own locks. Detail logs under "debug.kyv.logdd" bit 0x10000000.
class KyvFaceUtils {
public:
    virtual ~KyvFaceUtils();
    KyvFaceUtils(const KyvFaceUtils&) = delete;
    KyvFaceUtils& operator=(const KyvFaceUtils&) = delete;

    // ---- Creation.
    // The variant named by config's "instance-type", its vendor-tag platform
    // set; empty (logged) when engineHasValidFaceConfig refuses or no variant
    // is made. config is the configuration the engine has just loaded (it may
    // not be published yet); engine is not owned and outlives the object.
    static std::shared_ptr<KyvFaceUtils> createFaceUtils(KyvFaceUtilsEngineIntf* engine,
                                                         const std::shared_ptr<const KyvConfig>& config);
    // False, with an error line, without engine, configuration or face
    // section, or with an instance type or platform name it does not know.
    static bool engineHasValidFaceConfig(KyvFaceUtilsEngineIntf* engine,
                                         const std::shared_ptr<const KyvConfig>& config);
    // "codeaurora", "quorin" or "mediatek"; any other name leaves the
    // platform as it is (logged).
    void setVendorTagPlatform(const std::string& name);
    Kyv_faceVendorPlatform_e getVendorTagPlatform() const { return mPlatform; }

    // ---- Producers.
    // Faces of the history's record with that key or alternate timestamp, from
    // its capture result of the session camera.
    virtual KyvFaceList getFullFrameFaces(int64_t timestamp);
    // Faces of a capture result: Android face tags plus the platform's vendor
    // tags, in active-array pixels.
    virtual KyvFaceList getFullFrameFaces(const std::shared_ptr<const KyvCameraMetadata>& metadata);
    // Faces of a frame for a capture adapter; the variants decide whether they
    // come from the metadata or from a detection on the frame's pixels.
    // flagA, flagB, valueA, valueB: the caller's offline-detection settings.
    virtual KyvFaceList getFullFrameFaces(const sp<KyvPixelFrameData>& frame,
                                          const std::shared_ptr<const KyvCameraMetadata>& metadata, bool flagA,
                                          bool flagB, int valueA, int valueB, float angle) = 0;
    virtual KyvFaceList getPreviewFrameFaces(int64_t timestamp);
    // Full-frame faces mapped to the preview size of the last PreviewInit.
    virtual KyvFaceList getPreviewFrameFaces(const std::shared_ptr<const KyvCameraMetadata>& metadata);
    // Full-frame faces turned by angle degrees about the frame's centre (not
    // turned without a frame or at angle 0).
    virtual KyvFaceList getRotatedFullFrameFaces(const sp<KyvPixelFrameData>& frame,
                                                 const std::shared_ptr<const KyvCameraMetadata>& metadata,
                                                 float angle);
    // Smile ratings (one byte per face) and face ids.
    virtual std::vector<uint8_t> getQuorinSmileRatings(const std::shared_ptr<const KyvCameraMetadata>& metadata);
    virtual std::vector<int32_t> getFaceIds(const std::shared_ptr<const KyvCameraMetadata>& metadata);
    // Faces a background detection found on the preview frame of timestamp;
    // ignored here.
    virtual void addPreviewFace(int64_t timestamp, KyvFaceList faces);
    // Ignored.
    virtual void addFullFrameFace(int64_t timestamp, KyvFaceList faces);

    // Android face tags only (no vendor tags); empty on any missing tag.
    static KyvFaceList getAndroidMetadataFaces(const std::shared_ptr<const KyvCameraMetadata>& metadata);

    // ---- Transformations of a list in place (a null list is left alone).
    // Full frame (fw x fh) to preview (pw x ph): the full frame's surplus
    // along its longer aspect is cut equally on both sides (faces that fall
    // off are removed), then every coordinate is scaled. False, list
    // untouched, unless all four sizes are above 0.
    static bool scaleFullFacesToPreview(const KyvFaceList& faces, int32_t pw, int32_t ph, int32_t fw, int32_t fh);
    static bool scalePreviewFacesToFull(const KyvFaceList& faces, int32_t pw, int32_t ph, int32_t fw, int32_t fh);
    // Each of the ten coordinates times factor, truncated toward zero; a
    // negative factor changes nothing.
    static void scaleValues(const KyvFaceList& faces, double factor);
    // Adds the offset to every x (y) coordinate; faces whose rectangle then
    // has a negative side are removed.
    static void shiftXValues(const KyvFaceList& faces, int32_t dx);
    static void shiftYValues(const KyvFaceList& faces, int32_t dy);
    // Turns eyes, mouth and rectangle centre by angle degrees (clockwise on
    // the picture) about centre; rectangles keep their size. With
    // removeOffFrame, faces with a negative side are removed.
    static void rotateFaceFeatures(const KyvFaceList& faces, float angle, Kyv_point2D centre, bool removeOffFrame);
    // Eyes and mouth placed in each rectangle for a face upright at
    // orientation 0, 90, 180 or 270; other orientations leave faces alone.
    static void inferFaceLandmarkPositions(const KyvFaceList& faces, int32_t orientation);

    static Kyv_faceAggregateRect_t getAggregateFaceRect(const KyvFaceList& faces);
    // Logs every face (detail logging).
    static void dumpFaceInfo(const KyvFaceList& faces);

protected:
    explicit KyvFaceUtils(KyvFaceUtilsEngineIntf* engine);

    KyvFaceUtilsEngineIntf* engine() const { return mEngine; }

private:
    // False (logged for caller) when the history holds no record of
    // timestamp; else true with the record's capture result of the session
    // camera in result (empty when the record has none).
    bool resultOfTimestamp(const char* caller, int64_t timestamp,
                           std::shared_ptr<const KyvCameraMetadata>& result) const;

    KyvFaceUtilsEngineIntf* const mEngine;  // not owned
    Kyv_faceVendorPlatform_e mPlatform = KYV_FACE_PLATFORM_QUORIN;  // set once, right after creation
};

}  // namespace kyv
