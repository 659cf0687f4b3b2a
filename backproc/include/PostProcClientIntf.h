// PostProcClientIntf: what the background service implements to hear from the background engine.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "JobId_t.h"
#include "JpegCollection_t.h"
#include "KyvPixelFrameData.h"
#include "RefBase.h"

namespace kyv {

using PostProcFrameMap = std::unordered_map<int32_t, sp<KyvPixelFrameData>>;
using PostProcJpegMap = std::unordered_map<int32_t, std::shared_ptr<JpegCollection_t>>;

// A file the client made for the engine to write into: its id and path.
struct PostProcPlaceholder_t {
    uint64_t id = 0;
    std::string path;
};

// Every callback runs on the engine's worker thread. While onJobComplete or
// onJobProgress runs, the engine holds its client mutex: the client must not
// call setClient or deinitialize from them (processJob and processJobCancel
// are allowed from onJobComplete).
class PostProcClientIntf {
public:
    virtual ~PostProcClientIntf() = default;

    virtual void onJobProgress(JobId_t id, int32_t current, int32_t total) = 0;
    // status 0 (done), 10 (canceled) or the failing step's status; info is
    // the job's informational JSON on success, empty otherwise. The maps are
    // valid during the call only.
    virtual void onJobComplete(JobId_t id, int32_t status, std::string info, PostProcFrameMap& frames,
                               PostProcFrameMap& auxFrames, PostProcJpegMap& jpegs) = 0;
    // An empty file of size bytes for a JPEG's metadata (kind "exif",
    // "makernote" or "app6"); called with requester "pp-jpegmeta". The path
    // must lie below the engine's file root to be written.
    virtual PostProcPlaceholder_t requestPlaceholderFile(std::string requester, std::string kind, int64_t value,
                                                         uint32_t size, uint32_t arg0, uint32_t arg1, uint32_t arg2,
                                                         int64_t jobNum) = 0;
};

}  // namespace kyv
