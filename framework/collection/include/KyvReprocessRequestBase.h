// KyvReprocessRequestBase: one request to the host's reprocessing: frame, target, slot, capture settings, vendor data and the final crop.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "KyvCaptureFeatures.h"
#include "KyvRect.h"
#include "KyvReprocessFrameData.h"
#include "Kyv_CaptureRequest_t.h"
#include "RefBase.h"
#include "StrongPointer.h"

namespace kyv {

class KyvInstanceIdentifierBase;
class KyvStateMachineBase;
class KyvVendorData;

// Built by the reprocess builder, configured with one baseline and at most
// one additional configuration, given its frame once (addFrame), queued and
// sent by the reprocess thread. Everything happens on the reprocess thread;
// the request has no lock. Its identifier is a copy made for it, so stamping
// it never touches the state machine's own.
class KyvReprocessRequestBase : public RefBase {
public:
    // A setting the host applies only when its flag is set.
    template <typename T>
    struct Setting {
        bool set = false;
        T value{};
        void assign(T v) {
            set = true;
            value = v;
        }
    };

    // The capture settings of a request; absent settings are not applied.
    struct Kyv_reprocessBaselineConfig_t {
        Setting<int32_t> edgeMode;            // stored in 8 bits
        Setting<int32_t> noiseReductionMode;  // stored in 8 bits
        Setting<uint8_t> jpegQuality;
        Setting<uint8_t> jpegThumbnailQuality;
        Setting<Kyv_Rect_t> cropRegion;
        bool finalCropAndScalerSet = false;  // one flag for both
        Kyv_Rect_t finalCrop;
        Kyv_Rect_t scalerRegion;
        Setting<Kyv_Rect_t> inputRegion;
        Setting<int32_t> jpegOrientation;
        Setting<uint8_t> jpegEncodeCrop;
    };

    // One override of an image-processor table: index and table type.
    struct CppOverride {
        bool present = false;
        uint8_t index = 0;
        uint64_t type = 0;
    };
    // The image-processor overrides: the edge (ASF) table, then the noise (WNR) table.
    struct Kyv_reprocessAdditionalConfig_t {
        CppOverride asf;
        CppOverride wnr;
    };

    // Defaults: not final, no capture settings, no frame, slot 11 and target 2
    // (both "UNK"), captType 0, no vendor data.
    KyvReprocessRequestBase(std::string cameraId, std::shared_ptr<KyvInstanceIdentifierBase> identifier,
                            sp<KyvStateMachineBase> stateMachine, int32_t priority);
    ~KyvReprocessRequestBase() override;
    KyvReprocessRequestBase(const KyvReprocessRequestBase&) = delete;
    KyvReprocessRequestBase& operator=(const KyvReprocessRequestBase&) = delete;

    // Applies the settings whose flags are set, creating the capture settings first.
    virtual void constructRequest(const Kyv_reprocessBaselineConfig_t& config);
    // Applies the present overrides; each also asks for the high-quality mode (2).
    virtual void constructRequest(const Kyv_reprocessAdditionalConfig_t& config);
    static std::unique_ptr<Kyv_CaptureRequest_t> createCaptureRequestUpdates();

    // Attaches the frame, stamps the identifier with the frame's buffer id and
    // timestamp, and sets the crop (target KYV) or the scaler and final crop
    // (target APP) from the frame's crop record. A null frame or one without
    // pixels changes nothing.
    void addFrame(const sp<KyvReprocessFrameData>& frameData);

    // The state machine's configured JPEG and scaler regions; false when not configured.
    bool getJpegImageSize(Kyv_Rect_t& out) const;
    bool getScalerImageSize(Kyv_Rect_t& out) const;

    // The crop of the final picture: crop fitted to the JPEG's aspect ratio
    // and centred; unless the frame was reprocessed, brought inside the JPEG
    // size; rounded to even numbers. Any thread.
    static Kyv_Rect_t calculateFinalCrop(const Kyv_Rect_t& image, const Kyv_Rect_t& crop, const Kyv_Rect_t& jpeg,
                                         float zoomRatio, bool reprocessed);
    // With capture settings: the scaler and final crop regions that have a size.
    void updateCropScaleAndSize(const Kyv_Rect_t& finalCrop, const Kyv_Rect_t& scaler);
    // With capture settings: the crop region.
    void updateCropScale(const Kyv_Rect_t& crop);

    // The request as one log line; also what DEBUG_logInfo logs.
    std::string describe() const;
    void DEBUG_logInfo() const;

    // "DFLT" .. "BG_3", "UNK" for another value; "APP", "KYV", "UNK".
    static const char* slotName(int32_t slot);
    static const char* targetName(int32_t target);

    const std::string& getCameraId() const { return mCameraId; }
    const std::shared_ptr<KyvInstanceIdentifierBase>& getIdentifier() const { return mIdentifier; }
    const sp<KyvStateMachineBase>& getStateMachine() const { return mStateMachine; }
    int32_t getPriority() const { return mPriority; }
    void setPriority(int32_t priority) { mPriority = priority; }
    bool isFinalRequest() const { return mFinalRequest; }
    void setFinalRequest(bool finalRequest) { mFinalRequest = finalRequest; }
    // Null until the first configuration.
    const Kyv_CaptureRequest_t* getCaptureRequest() const { return mCaptureRequest.get(); }
    const sp<KyvReprocessFrameData>& getFrameData() const { return mFrameData; }
    Kyv_shotSlot_e getSlot() const { return mSlot; }
    void setSlot(Kyv_shotSlot_e slot) { mSlot = slot; }
    Kyv_reprocess_target_e getTarget() const { return mTarget; }
    void setTarget(Kyv_reprocess_target_e target) { mTarget = target; }
    int32_t getCaptType() const { return mCaptType; }
    void setCaptType(int32_t type) { mCaptType = type; }
    const std::shared_ptr<KyvVendorData>& getVendorData() const { return mVendorData; }
    void setVendorData(std::shared_ptr<KyvVendorData> vendorData) { mVendorData = std::move(vendorData); }

private:
    std::string mCameraId;
    std::shared_ptr<KyvInstanceIdentifierBase> mIdentifier;
    sp<KyvStateMachineBase> mStateMachine;
    int32_t mPriority;
    bool mFinalRequest = false;
    std::unique_ptr<Kyv_CaptureRequest_t> mCaptureRequest;
    sp<KyvReprocessFrameData> mFrameData;
    Kyv_shotSlot_e mSlot = static_cast<Kyv_shotSlot_e>(11);
    Kyv_reprocess_target_e mTarget = static_cast<Kyv_reprocess_target_e>(2);
    int32_t mCaptType = 0;
    std::shared_ptr<KyvVendorData> mVendorData;
};

}  // namespace kyv
