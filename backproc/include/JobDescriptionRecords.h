// The records a job description's algorithm element is read into: formats, file references, sources, targets, inputs, outputs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kyv {

// Codes of the "format", "source" and "target" texts (0: absent or unknown).
enum JobFormat_e : int32_t { KYV_JOB_FORMAT_NONE = 0, KYV_JOB_FORMAT_NV12 = 1, KYV_JOB_FORMAT_JPEG = 2 };
enum JobSource_e : int32_t { KYV_JOB_SOURCE_NONE = 0, KYV_JOB_SOURCE_FILE = 1, KYV_JOB_SOURCE_BUFFER_POOL = 2 };
enum JobTarget_e : int32_t { KYV_JOB_TARGET_NONE = 0, KYV_JOB_TARGET_BUFFER_POOL = 1, KYV_JOB_TARGET_CLIENT = 2 };

// The "nv12" object; -1 until read.
struct FormatNV12 {
    int32_t w = -1;
    int32_t h = -1;
    int32_t lOffset = -1;
    int32_t lStride = -1;
    int32_t cOffset = -1;
    int32_t cStride = -1;
    std::string toString() const;
};

// A file reference ("exif", "makernote", "app6" of a JPEG output). id 0 asks
// the client for a file; compression and encryption are 1 for "none".
struct IOFile {
    int32_t compression = 0;
    int32_t encryption = 0;
    std::string path;
    uint64_t id = 0;
    std::string toString() const;
};

// The "jpeg" object of a JPEG output.
struct FormatJpeg {
    int32_t maxSize = -1;
    int32_t quality = -1;
    int64_t tsNs = -1;
    int32_t thumbWidth = -1;
    int32_t thumbHeight = -1;
    IOFile exif;
    IOFile makernote;
    IOFile app6;
    std::string toString() const;
};

// One entry of an input's "file" array.
struct SourceFile {
    int32_t compression = 0;
    int32_t encryption = 0;
    std::string path;
    uint64_t id = 0;
    int32_t ioSequence = -1;
};

// One entry of an input's or output's "buffer-pool" array, or of a "client" array.
struct SourceBufferPool {
    int32_t ioSequence = -1;
};
struct TargetBufferPool {
    int32_t ioSequence = -1;
};
struct TargetClient {
    int32_t ioSequence = -1;
};

// Where one input frame comes from: only the member of type is set.
struct SourceInfo_u {
    int32_t type = KYV_JOB_SOURCE_NONE;
    std::shared_ptr<SourceFile> file;
    std::shared_ptr<SourceBufferPool> bufferPool;
    ~SourceInfo_u() {
        file.reset();
        bufferPool.reset();
    }
    int32_t ioSequence() const;
};

// Where one output frame goes.
struct TargetInfo_u {
    int32_t type = KYV_JOB_TARGET_NONE;
    std::shared_ptr<TargetBufferPool> bufferPool;
    std::shared_ptr<TargetClient> client;
    int32_t ioSequence() const;
    std::string toString() const;
};

// The geometry or JPEG settings of an input or output.
struct FormatInfo_u {
    int32_t type = KYV_JOB_FORMAT_NONE;
    std::shared_ptr<FormatNV12> nv12;
    std::shared_ptr<FormatJpeg> jpeg;
    std::string toString() const;
};

// One element of "inputs". imagerIndex 0 is the primary imager, any other
// value an auxiliary one.
struct AlgorithmInput {
    int32_t imagerIndex = -1;
    int32_t format = KYV_JOB_FORMAT_NONE;
    std::shared_ptr<FormatInfo_u> formatInfo;
    int32_t count = -1;  // frames listed; -1 not given, 0 given but not a number of frames
    int32_t source = KYV_JOB_SOURCE_NONE;
    std::vector<std::shared_ptr<SourceInfo_u>> sourceInfo;
};

// One element of "outputs".
struct AlgorithmOutput {
    int32_t imagerIndex = -1;
    int32_t format = KYV_JOB_FORMAT_NONE;
    std::shared_ptr<FormatInfo_u> formatInfo;
    int32_t count = -1;
    int32_t target = KYV_JOB_TARGET_NONE;
    std::vector<std::shared_ptr<TargetInfo_u>> targetInfo;
    std::string toString() const;
};

}  // namespace kyv
