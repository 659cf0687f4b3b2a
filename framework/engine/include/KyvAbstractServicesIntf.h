// KyvAbstractServicesIntf: the services the host application offers the engine, in their fixed slot order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KyvAdvBuffer.h"
#include "KyvCameraMetadata.h"
#include "KyvCaptureFeatures.h"
#include "KyvCaptureResponse.h"
#include "KyvInstanceIdentifierBase.h"
#include "KyvPixelFrameData.h"
#include "KyvStreamTypes.h"
#include "KyvVendorData.h"
#include "Kyv_CaptureRequest_t.h"
#include "StrongPointer.h"

namespace kyv {

class KyvScenePropertyBase;
class KyvAuxiliaryDataBase;

// Where a reprocess request goes; the values belong to the reprocessing stage.
enum Kyv_reprocess_target_e : int32_t;

// What the host answers to saveToFile: the id and path of the file it made
// known; the engine writes the bytes into the path itself.
struct Kyv_fileInfo_t {
    int64_t id = -1;
    std::string path;
};

// Implemented by the host and handed to KyvEngine as a plain pointer; the host
// owns it and keeps it alive longer than the engine. The virtual operations
// keep this order (the host is built separately): slots 0 and 1 are the
// destructor pair, then slots 2 to 17 as declared. The engine calls them from
// its worker threads, several at once, and never while holding an engine
// lock; an implementation must accept concurrent calls and may call back into
// the engine.
class KyvAbstractServicesIntf {
public:
    virtual ~KyvAbstractServicesIntf() = default;  // slots 0, 1

    // 2: ring buffer thread, with the ring's stream mutex held.
    virtual void onFullFrameConfig(std::string cameraId, Kyv_skipPattern_e skipPattern,
                                   const Kyv_CaptureRequest_t& request) = 0;
    // 3: ring buffer thread. The frames come back through streamProcessImage
    // and ringBufferPostOnCaptureCompleted.
    virtual void onFullFrameRequest(std::string cameraId, std::shared_ptr<KyvInstanceIdentifierBase> identifier,
                                    Kyv_skipPattern_e skipPattern,
                                    std::vector<Kyv_CaptureRequest_t>& requests) = 0;
    // 4: the thread that raised the event.
    virtual void onCaptureResponse(Kyv_captureResponse_t& response) = 0;
    // 5: foreground analysis thread.
    virtual void onSceneMode(int32_t sceneMode) = 0;
    // 6: reprocess thread, with its mutex held.
    virtual void onReprocessRequest(std::string cameraId, std::shared_ptr<KyvInstanceIdentifierBase> identifier,
                                    int32_t request, Kyv_reprocess_target_e target, Kyv_shotSlot_e slot,
                                    const KyvCameraMetadata* requestMetadata,
                                    const Kyv_CaptureRequest_t* captureRequest,
                                    std::shared_ptr<KyvVendorData> vendorData) = 0;
    // 7: the thread that built the background job description.
    virtual void onTransferToJMS(std::shared_ptr<KyvInstanceIdentifierBase> identifier, std::string json) = 0;
    // 8: foreground analysis thread; never empty.
    virtual void onSceneProperties(std::vector<std::shared_ptr<KyvScenePropertyBase>>& properties) = 0;
    // 9: snapshot management and reprocess threads; the integer is always 1.
    virtual void onAuxiliaryData(std::vector<std::shared_ptr<KyvAuxiliaryDataBase>>& items, int32_t count) = 0;
    // 10: reprocess thread, software JPEG (output type 5).
    virtual void onOutputBuffer(std::shared_ptr<KyvInstanceIdentifierBase> identifier, int32_t outputType,
                                sp<KyvAdvBuffer> jpeg, int64_t size, const KyvCameraMetadata* resultMetadata,
                                int64_t requestValue) = 0;
    // 11: the thread that produced the result; one JSON text.
    virtual void onCallback(std::string json) = 0;
    // 12: under the reprocess thread's buffer lock, on the thread that needs
    // an output frame. 0 when a frame was handed out in *frame. The engine
    // gives such a buffer back in one of two ways: queued through slot 13 (it
    // becomes that camera's next reprocess input), or, when the request it was
    // meant for is cancelled or fails, by dropping its last reference to the
    // frame: the host then takes the buffer back into its pool without using
    // it as an input. The engine keeps no reference to a buffer it dropped.
    virtual int32_t dequeueReprocessBuffer(const std::string& cameraId, sp<KyvPixelFrameData>* frame) = 0;
    // 13: reprocess thread. Non-zero is an error.
    virtual int32_t queueReprocessBuffer(const std::string& cameraId, KyvPixelFrameData* frame) = 0;
    // 14: never called by the engine.
    virtual void reservedSlot14() {}
    // 15: the host's cache directory.
    virtual std::string getCacheDir() = 0;
    // 16: the device's market region (configuration loading).
    virtual std::string getRegion() = 0;
    // 17: makes a file known (data is always null); the caller writes it.
    virtual Kyv_fileInfo_t saveToFile(std::string name, std::string format, const void* data, int32_t size,
                                      int32_t width, int32_t height, int32_t stride, int64_t value) = 0;
};

}  // namespace kyv
