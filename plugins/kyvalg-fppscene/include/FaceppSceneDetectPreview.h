// FaceppSceneDetectPreview: front end of the Face++ scene classification library (model from the host's descriptor, one handle, one classification a run).
#pragma once

#include <cstdint>
#include <mutex>

#include "KyvAdvBuffer.h"
#include "KyvAlgExport.h"
#include "KyvPixelFrameData.h"
#include "MegviiScene.h"
#include "StrongPointer.h"

namespace kyv {

// The model is not a file path: the host hands over an open descriptor with
// the offset and size of the model bytes ("FppAISDModelFD"), stored once per
// process with setModelInfo. init reads the model from it, creates the
// vendor handle and releases the bytes again; process classifies one frame
// into an item list that clear gives back. init, isFullyInitialized,
// process, clear and deinit take the object's lock; the wrapper calls them
// on the background-analysis thread.
class KYV_ALG_EXPORT FaceppSceneDetectPreview {
public:
    FaceppSceneDetectPreview() = default;
    ~FaceppSceneDetectPreview();
    FaceppSceneDetectPreview(const FaceppSceneDetectPreview&) = delete;
    FaceppSceneDetectPreview& operator=(const FaceppSceneDetectPreview&) = delete;

    // Any thread (the app-event thread). Stores the model's descriptor,
    // offset and size for the process; the descriptor stays the host's.
    static void setModelInfo(int fd, int offset, int size);
    // Any thread. True once none of the three values is -1.
    static bool isReadyToInit();
    // The model bytes read from the stored descriptor, or null: a value is
    // negative ("%s: Model file descriptors not yet available or invalid."),
    // the descriptor is not a readable regular file, the range is empty or
    // lies outside the file, or reading fails. Reads with pread,
    // so the descriptor's file position (shared with the host) is neither
    // used nor moved.
    static sp<KyvAdvBuffer> loadModelFacepp();

    // True when the function table is loaded and the handle created.
    bool isFullyInitialized();
    // Once: reads the model, gets the vendor table, creates the handle. 0;
    // 2 without model bytes; else the vendor's code (4 when the library is
    // missing). A second call after the model was read answers 0.
    int32_t init(int ability, int fps, int dps, bool useSnpe, bool bindSmallCpu);
    // Classifies frame (NV12) into items. 0; 17 when the object is not
    // initialised, the frame has no planes or the vendor refuses it
    // ("%s: detect image fail = %d"): items are then untouched and must be
    // neither read nor released.
    int32_t process(const sp<KyvPixelFrameData>& frame, MGSCItems* items, int orientation);
    // Gives a list filled by a successful process back to the library (items
    // may be null: only the frame copy goes) and frees the frame copy.
    void clear(MGSCItems* items);
    // Destroys the handle when there is one and clears the three flags.
    void deinit();

private:
    std::mutex mLock;  // leaf lock over everything below
    MGSCApi mApi{};
    MGSCHandle mHandle = nullptr;
    MGSCHandleConfig mConfig{};
    bool mApiLoaded = false;
    bool mHandleCreated = false;
    bool mModelLoaded = false;
    sp<KyvAdvBuffer> mFrameCopy;  // from process to clear of the same run
};

}  // namespace kyv
