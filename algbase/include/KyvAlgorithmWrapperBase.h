// KyvAlgorithmWrapperBase: the untyped base of every algorithm plug-in wrapper.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "KyvAdvBuffer.h"
#include "KyvAlgExport.h"
#include "KyvAlgStatusMeta.h"
#include "KyvAlgWrapperParent.h"
#include "KyvFrameRecordList.h"
#include "KyvPixelFrameData.h"
#include "KyvStatus.h"
#include "RefBase.h"
#include "String8.h"

namespace kyv {

class KyvVendorData;

// A wrapper holds an algorithm's identity, the frames its owner hands in and
// the plug-in writes out, and a per-run status record. The owner creates it,
// fills the frame lists, calls init, prepare and process in that order on one
// thread, passes every returned status through translateAlgResult, and then
// reads the vendor data, the status record and the output frame records.
//
// The public members are the shared fields of the contract: the owner and
// the plug-in read and write them from the owner's processing thread, one
// phase at a time. Only the active-frame-processing flag is locked; it may be
// read from another thread.
class KYV_ALG_EXPORT KyvAlgorithmWrapperBase : public RefBase {
public:
    // The status every plug-in phase returns; translateAlgResult turns it
    // into the framework's result. Plug-ins may return values outside the
    // list (negative ones included); those translate to KYV_FAILED.
    enum Kyv_algStatus_t : int32_t {
        KYV_ALG_SUCCESS = 0,
        KYV_ALG_OBJECT_MISSING = 1,         // parameters, configuration, vendor handle or library
        KYV_ALG_INVALID_INPUT = 2,          // invalid input, or the vendor library failed
        KYV_ALG_CANCELLED = 3,              // cancelled or gave up
        KYV_ALG_NO_MEMORY = 4,
        KYV_ALG_FRAME_COUNT_MISMATCH = 5,   // the number of input (or input/output) frames
        KYV_ALG_INSUFFICIENT_OUTPUT = 6,    // too few output frames
        KYV_ALG_WARNING = 7,                // finished with a warning
        KYV_ALG_CONDITIONALLY_FAILED = 8,   // the next algorithm may pass the frames through
        KYV_ALG_NOT_READY = 9,              // model or vendor handle not loaded
    };

    // Identity of the base; every plug-in wrapper class declares its own.
    static const uint32_t algorithmID;
    static const char* const algorithmName;
    static const char* const algorithmVersion;
    static const char* const interfaceName;
    static const char* const interfaceVersion;

    // parent is borrowed (may be null) and must outlive the wrapper. A null
    // name or version takes algorithmName or algorithmVersion.
    KyvAlgorithmWrapperBase(KyvAlgWrapperParent* parent, uint32_t algorithmId, const char* name,
                            const char* version);
    ~KyvAlgorithmWrapperBase() override;

    KyvAlgorithmWrapperBase(const KyvAlgorithmWrapperBase&) = delete;
    KyvAlgorithmWrapperBase& operator=(const KyvAlgorithmWrapperBase&) = delete;

    // ---- Phases (the owner's processing thread).
    virtual Kyv_algStatus_t init();
    virtual Kyv_algStatus_t prepare() = 0;
    virtual Kyv_algStatus_t process() = 0;
    // Makernote tags and metadata blocks of the last run; null when none.
    virtual std::shared_ptr<KyvVendorData> getVendorData() = 0;

    // Any thread. Whether the plug-in is ready to process frames now.
    virtual bool isActiveFrameProcessing();
    // Copies the status record into out; true.
    virtual bool getAlgStatusMeta(Kyv_AlgStatusMeta_t& out);
    // Text of a plug-in-specific status; null in the base.
    virtual const char* translateAlgSpecificStatus(uint32_t code);
    // Text of an error code: the result text of code, else
    // KYV_ALG_RESULT_UNKNOWN_TEXT (KyvAlgNameTables.h). Plug-ins add their
    // vendor's codes.
    virtual const char* translateAlgSpecificError(uint32_t code);

    // Any thread. Sets the active-frame-processing flag.
    void setActiveFrameProcessing(bool active);

    // The framework result of a plug-in status.
    static Kyv_status_e translateAlgResult(Kyv_algStatus_t status);

    // A scratch buffer kept until the wrapper goes; null (nothing kept) when
    // the size is not positive or memory is short. Callers pass alignment 0.
    sp<KyvAdvBuffer> allocateInternalScratch(int32_t size, int32_t alignment);

    // Drops the input frame records, input frames and alternate input frames.
    void clearInputFrames();

    void setDefault2DParams(int32_t width, int32_t height, int32_t stride);
    void getDefault2DParams(int32_t& width, int32_t& height, int32_t& stride) const;

    // Writes the input (and alternate input) frames, or the output (and
    // alternate output) frames, to debug dump files named after the algorithm.
    void dumpInputFrames();
    void dumpOutputFrames();

    // ---- Calls to the owner (see KyvAlgWrapperParent). Without an owner
    // isCanceled is false, setRefocusPosition false, and each logs but
    // isCanceled.
    bool isCanceled();
    void postCallbackRTDepth(DEPTH_ERROR_TYPE status);
    void postCallbackBestShotVideo(int64_t start, int64_t stop, int32_t jobId);
    bool setRefocusPosition(int64_t timestamp, Kyv_Refocus_Pos_t position);

    // ---- Shared fields.
    const uint32_t mAlgorithmId;          // Kyv_algorithms_e; 0 when the plug-in leaves it unset
    KyvAlgWrapperParent* const mParent;   // borrowed, may be null
    KyvString mName;
    KyvString mVersion;
    int32_t mMinInputFrames = 0;          // set by plug-in constructors, usually to 1
    int32_t mMinOutputFrames = 0;
    uint32_t mProcessingTime = 0;         // ms of the last run: (mProcEnd - mProcStart) / 1000.0
    std::vector<sp<KyvAdvBuffer>> mScratchBuffers;
    KyvFrameRecordList mInputFramesData;  // records of the input frames, same order
    KyvFrameRecordList mOutputFramesData; // records the plug-in picks
    std::vector<sp<KyvPixelFrameData>> mInputFrames;
    std::vector<sp<KyvPixelFrameData>> mAltInputFrames;
    std::vector<sp<KyvPixelFrameData>> mOutputFrames;
    std::vector<sp<KyvPixelFrameData>> mAltOutputFrames;

private:
    bool mActiveFrameProcessing = true;
    mutable std::mutex mFlagLock;         // leaf lock; guards mActiveFrameProcessing only

public:
    int64_t mProcStart = 0;               // processor-clock readings around the work
    int64_t mProcEnd = 0;
    int32_t mDefaultWidth = 0;            // geometry for frames the plug-in allocates
    int32_t mDefaultHeight = 0;
    int32_t mDefaultStride = 0;
    bool mPassThruAllowed = false;        // copied from the owner before prepare
    Kyv_AlgStatusMeta_t mAlgStatusMeta;

private:
    // Dumps frames under "<prefix><algorithm name><index>", cut to 31 characters.
    void dumpFrames(const std::vector<sp<KyvPixelFrameData>>& frames, const char* prefix);
};

}  // namespace kyv
