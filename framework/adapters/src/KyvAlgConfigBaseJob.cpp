// KyvAlgConfigBase: the adapter's element of a background job description (identity, parameters, inputs, outputs, stored files).
//
// Frames are numbered across the job by one counter (ioSequence) shared by
// the elements in chain order: the first element stores its inputs as files
// numbered from 0; every later element steps the counter back by one, so that
// its first input names the previous element's last output, and numbers its
// inputs from there; each element numbers its outputs after its inputs; the
// last element repeats its output numbers as client and JPEG outputs.
// Null entries of a list are skipped; each stored file is declared with its
// own image's geometry.
#include "KyvAlgConfigBase.h"

#include <cstdint>
#include <limits>
#include <string>

#include <rapidjson/document.h>

#include "KyvAbstractServicesIntf.h"
#include "KyvConfig.h"
#include "KyvEngine.h"
#include "KyvInstanceIdentifierBase.h"
#include "KyvStateMachineBase.h"
#include "KyvStatus.h"
#include "KyvUtils.h"
#include "KyvVendorData.h"

#define LOG_TAG "KyvAlgConfig"
#include "KyvLog.h"

namespace kyv {

namespace {

// Status that buildJpegMetadata returns for a kind other than "exif", "makernote" and "app6".
constexpr int32_t kUnknownMetadataKind = 12;
// Status returned when a frame list is empty or holds nothing but null entries.
constexpr int32_t kMissingFrames = 16;

using rapidjson::StringRef;
using rapidjson::Value;

// The first non-null frame of frames; null after missingText (its "%s" the
// writer's name) was logged.
sp<KyvPixelFrameData> firstFrame(const KyvAlgConfigBase::FrameList& frames, const char* missingText,
                                 const char* writer) {
    // Null entries are skipped, so the geometry of an input or output comes from the first usable
    // frame, which need not be the front one.
    for (const auto& frame : frames) {
        if (frame != nullptr) return frame;
    }
    KYV_LOGE(missingText, writer);
    return nullptr;
}

// The geometry of a frame, its buffers mapped first.
Kyv_buffer2DParams_t geometryOf(const sp<KyvPixelFrameData>& frame) {
    frame->checkAndMapBuffers();
    return frame->get2DParams();
}

// Applied to the first frame when a format part is written, and again to each frame stored as a
// file, since a later frame may differ from the first.
bool isSupportedColorSpace(int32_t colorSpace) {
    return colorSpace == KYV_COLOR_SPACE_NV21 || colorSpace == KYV_COLOR_SPACE_NV12;
}

// The job number of the files a job stores: the upper 16 bits of its job id, signed.
int64_t jobNumberOf(const std::shared_ptr<KyvInstanceIdentifierBase>& identifier) {
    // Without an identifier the job number is 0. Otherwise the low 16 bits are dropped: job id
    // 0x00050003 gives 5, and 0xFFFF0001 gives -1, because the upper half is read as a signed
    // value.
    if (identifier == nullptr) return 0;
    const uint32_t jobId = static_cast<uint32_t>(identifier->getJobId());
    return static_cast<int16_t>(static_cast<uint16_t>(jobId >> 16));
}

// Copies the characters into the allocator's memory. This is needed for strings that may die
// before the document does; StringRef, by contrast, keeps only a pointer and is used here for
// literals alone.
Value copyText(const std::string& text, KyvAlgConfigBase::Allocator& allocator) {
    return Value(text.c_str(), static_cast<rapidjson::SizeType>(text.size()), allocator);
}

// An array of {"ioSequence": n}, one per non-null frame, numbered from first.
Value numberedFrames(const KyvAlgConfigBase::FrameList& frames, int32_t& counter,
                     KyvAlgConfigBase::Allocator& allocator) {
    // The counter is advanced in the caller's variable and ends one past the last number given
    // out. With counter 3 and the frames {a, null, b} the entries are 3 and 4, and the counter is
    // left at 5. Without a non-null frame the array is empty and the counter unchanged.
    Value list(rapidjson::kArrayType);
    for (const auto& frame : frames) {
        if (frame == nullptr) continue;
        Value entry(rapidjson::kObjectType);
        entry.AddMember(StringRef("ioSequence"), counter++, allocator);
        list.PushBack(entry, allocator);
    }
    return list;
}

// The file object of a stored file, members in the reader's order.
void addFileMembers(Value& object, const Kyv_fileInfo_t& file, KyvAlgConfigBase::Allocator& allocator) {
    // The fixed names and values are literals and can be referenced, but the path belongs to a
    // local file record of the caller and must be copied.
    object.AddMember(StringRef("compression"), StringRef("none"), allocator);
    object.AddMember(StringRef("encryption"), StringRef("none"), allocator);
    object.AddMember(StringRef("id"), static_cast<uint64_t>(file.id), allocator);
    object.AddMember(StringRef("path"), copyText(file.path, allocator), allocator);
}

// Thumbnail side of a JPEG side: side / 12.5 in single precision, down to a multiple of 16.
int32_t thumbnailSide(int32_t side) {
    // The cast cuts off the fraction before the mask clears the low four bits: 1080 / 12.5 = 86.4
    // becomes 86 and then 80, while 4000 gives exactly 320. Sides below 200 give 0.
    return static_cast<int32_t>(static_cast<float>(side) / 12.5f) & ~0xF;
}

}  // namespace

// Fills element in a fixed order: identity, parameters, inputs, outputs. Inputs must come before
// outputs because both advance ioSequence. With three inputs and one output, the first element
// uses 0 to 2 and 3 and leaves the counter at 4; a following element with one input and one output
// steps back to 3, reads 3, writes 4 and leaves 5. The frame getters lock mFrameListLock, so the
// caller must not hold it. After a failure element is only partly filled and ioSequence may
// already have moved.
int32_t KyvAlgConfigBase::buildTransferToJMS(Allocator& allocator, Value& element,
                                             const std::shared_ptr<KyvInstanceIdentifierBase>& identifier,
                                             int32_t sequence, int32_t& ioSequence) {
    const std::shared_ptr<KyvConfig> config = getEngineConfig();
    if (config == nullptr) {
        KYV_LOGE("Unable to get engine or config");
        return KYV_OBJECT_MISSING;
    }
    const int64_t jobNumber = jobNumberOf(identifier);

    element.AddMember(StringRef("algorithm"), copyText(mName, allocator), allocator);
    element.AddMember(StringRef("sequence"), sequence, allocator);
    element.AddMember(StringRef("sensor"), copyText(config->getSensorName(), allocator), allocator);
    element.AddMember(StringRef("id"), static_cast<uint32_t>(mAlgorithmId), allocator);
    element.AddMember(StringRef("version"), copyText(mVersion, allocator), allocator);
    element.AddMember(StringRef("boost"), false, allocator);
    element.AddMember(StringRef("boostTimeMs"), 0, allocator);

    Value parameters(rapidjson::kObjectType);
    int32_t status = buildAlgoParametersToJMS(allocator, parameters);
    if (status != KYV_OK) {
        KYV_LOGE("%s: unable to build algo parameters", __func__);
        return status;
    }
    // AddMember moves the value into element and leaves the local one null, so parameters must be
    // complete before this call. The same holds for the inputs and outputs below.
    element.AddMember(StringRef("parameters"), parameters, allocator);

    Value inputs(rapidjson::kArrayType);
    status = buildAlgoInputToJMS(allocator, inputs, jobNumber, sequence, ioSequence);
    if (status != KYV_OK) {
        KYV_LOGE("%s: unable to build input buffers", __func__);
        return status;
    }
    element.AddMember(StringRef("inputs"), inputs, allocator);

    Value outputs(rapidjson::kArrayType);
    status = buildAlgoOutputToJMS(allocator, outputs, jobNumber, ioSequence);
    // The array is attached before the status is looked at, so a failed element can still carry an
    // "outputs" member, empty or incomplete. The returned status decides whether element is
    // usable.
    element.AddMember(StringRef("outputs"), outputs, allocator);
    return status;
}

// The base adds nothing and succeeds, so the element carries an empty "parameters" object.
int32_t KyvAlgConfigBase::buildAlgoParametersToJMS(Allocator& /*allocator*/, Value& /*parameters*/) {
    return KYV_OK;
}

// Adds the "format" name and the plane layout to object. The colour space is tested before
// anything is added, so object is unchanged on failure.
int32_t KyvAlgConfigBase::buildAlgoFormatParamsToJMS(Allocator& allocator, Value& object,
                                                     const Kyv_buffer2DParams_t& params) {
    if (!isSupportedColorSpace(params.colorSpace)) {
        KYV_LOGE("%s: unsupported colorSpace %d", __func__, params.colorSpace);
        return KYV_INVALID_OPERATION;
    }
    Value nv12(rapidjson::kObjectType);
    nv12.AddMember(StringRef("width"), params.width, allocator);
    nv12.AddMember(StringRef("height"), params.height, allocator);
    nv12.AddMember(StringRef("luma-offset"), 0, allocator);
    nv12.AddMember(StringRef("luma-stride"), params.stride, allocator);
    // The chroma plane starts right after stride * height luma bytes: a stride of 4096 and a
    // height of 3072 give 12582912. The product is formed in 64 bits because two large 32-bit
    // sides could overflow. Stride is used rather than width, as rows may be padded.
    nv12.AddMember(StringRef("chroma-offset"), static_cast<int64_t>(params.stride) * params.height, allocator);
    nv12.AddMember(StringRef("chroma-stride"), params.stride, allocator);
    object.AddMember(StringRef("format"), StringRef("nv12"), allocator);
    object.AddMember(StringRef("nv12"), nv12, allocator);
    return KYV_OK;
}

// Describes all input frames as one entry of inputs, with the format taken from the first non-null
// frame. The entry is pushed only after every part has succeeded, so a failure leaves inputs
// empty.
int32_t KyvAlgConfigBase::buildAlgoInputToJMS(Allocator& allocator, Value& inputs, int64_t jobNumber,
                                              int32_t sequence, int32_t& ioSequence) {
    const FrameList frames = getInputFrames();
    const sp<KyvPixelFrameData> first = firstFrame(frames, "%s: missing input frames", __func__);
    if (first == nullptr) return kMissingFrames;
    Value input(rapidjson::kObjectType);
    input.AddMember(StringRef("imagerIndex"), 0, allocator);
    int32_t status = buildAlgoFormatParamsToJMS(allocator, input, geometryOf(first));
    if (status != KYV_OK) return status;
    input.AddMember(StringRef("count"), static_cast<uint64_t>(frames.size()), allocator);

    // Only the element that opens the job, with both numbers still 0, stores its frames as files.
    // Any other element refers to buffers by number, and nothing is written for it.
    if (ioSequence == 0 && sequence == 0) {
        status = buildAlgoFileInputToJMS(allocator, input, jobNumber, ioSequence);
        if (status != KYV_OK) {
            KYV_LOGE("%s: unable to build file input to JMS", __func__);
            return status;
        }
    } else {
        // The counter stands one past the previous element's last output, so one step back makes
        // this element's first input name that output. If the previous output was 3, the counter
        // is 4 and the first input becomes 3.
        --ioSequence;
        status = buildAlgoBufferInputToJMS(allocator, input, ioSequence);
        if (status != KYV_OK) {
            KYV_LOGE("%s: unable to build buffer pool input to JMS", __func__);
            return status;
        }
    }
    inputs.PushBack(input, allocator);
    return KYV_OK;
}

// Stores each non-null input through the host and lists the files under the numbers they were
// given. A failure at any frame ends the call: files stored before it are not removed here,
// ioSequence keeps the steps made so far, and the "file" member is not added.
int32_t KyvAlgConfigBase::buildAlgoFileInputToJMS(Allocator& allocator, Value& input, int64_t jobNumber,
                                                  int32_t& ioSequence) {
    const FrameList frames = getInputFrames();
    if (firstFrame(frames, "%s: missing input frames", __func__) == nullptr) return kMissingFrames;
    KyvEngine* engine = getEngine();
    // The engine is tested before it is asked for its host, so a missing engine and a missing host
    // end in the same error.
    KyvAbstractServicesIntf* host = engine != nullptr ? engine->getHost() : nullptr;
    if (host == nullptr) {
        KYV_LOGE("Unable to get engine or abstract");
        return KYV_OBJECT_MISSING;
    }
    input.AddMember(StringRef("source"), StringRef("file"), allocator);
    Value files(rapidjson::kArrayType);
    for (const auto& frame : frames) {
        if (frame == nullptr) continue;
        const Kyv_buffer2DParams_t params = geometryOf(frame);
        if (!isSupportedColorSpace(params.colorSpace)) {
            KYV_LOGE("%s: Unexpected colorspace %d", __func__, params.colorSpace);
            return KYV_INVALID_OPERATION;
        }
        // Luma plus half as much again for chroma: 4096 * 3072 = 12582912 bytes, plus 6291456,
        // makes 18874368. The sum is formed in 64 bits so that the limit test below sees the true
        // value before it is narrowed to the int32_t that saveToFile is given.
        const int64_t planes = static_cast<int64_t>(params.stride) * params.height;
        const int64_t size = planes + planes / 2;
        if (params.stride < 1 || params.height < 1 || size > std::numeric_limits<int32_t>::max()) {
            KYV_LOGE("%s: unusable frame geometry %dx%d/%d", __func__, params.width, params.height, params.stride);
            return KYV_INVALID_OPERATION;
        }
        // The host is asked first because its answer supplies both the id and the path; the pixels
        // are then written to that path.
        const Kyv_fileInfo_t file = host->saveToFile(mName, "nv12", nullptr, static_cast<int32_t>(size), params.width,
                                                     params.height, params.stride, jobNumber);
        const int written = KyvUtils::writePixelFrameDataToPlaceholderNV21(file.path, frame, 1);
        if (written != KYV_OK) {
            KYV_LOGE("%s: unable to store input %d in \"%s\" (%d)", __func__, ioSequence, file.path.c_str(), written);
            return written;
        }
        Value entry(rapidjson::kObjectType);
        entry.AddMember(StringRef("ioSequence"), ioSequence, allocator);
        addFileMembers(entry, file, allocator);
        files.PushBack(entry, allocator);
        // Advanced only after the frame was stored and listed, so skipped null frames leave no gap
        // in the numbers.
        ++ioSequence;
    }
    input.AddMember(StringRef("file"), files, allocator);
    return KYV_OK;
}

// Needs no host or job number, as the buffers are named by ioSequence alone. It moves the counter
// past this element's inputs, which is where the outputs start.
int32_t KyvAlgConfigBase::buildAlgoBufferInputToJMS(Allocator& allocator, Value& input, int32_t& ioSequence) {
    input.AddMember(StringRef("source"), StringRef("buffer-pool"), allocator);
    Value pool = numberedFrames(getInputFrames(), ioSequence, allocator);
    input.AddMember(StringRef("buffer-pool"), pool, allocator);
    return KYV_OK;
}

int32_t KyvAlgConfigBase::buildAlgoOutputToJMS(Allocator& allocator, Value& outputs, int64_t jobNumber,
                                               int32_t& ioSequence) {
    const FrameList frames = getOutputFrames();
    const sp<KyvPixelFrameData> first = firstFrame(frames, "%s: missing output frames", __func__);
    if (first == nullptr) return kMissingFrames;
    // Kept before numberedFrames moves the counter, because the client and JPEG outputs must
    // repeat these same numbers.
    const int32_t firstIoSequence = ioSequence;
    Value output(rapidjson::kObjectType);
    output.AddMember(StringRef("imagerIndex"), 0, allocator);
    int32_t status = buildAlgoFormatParamsToJMS(allocator, output, geometryOf(first));
    if (status != KYV_OK) return status;
    output.AddMember(StringRef("count"), 1, allocator);
    output.AddMember(StringRef("target"), StringRef("buffer-pool"), allocator);
    Value pool = numberedFrames(frames, ioSequence, allocator);
    output.AddMember(StringRef("buffer-pool"), pool, allocator);
    outputs.PushBack(output, allocator);

    // Having no next algorithm marks the end of the chain. Only then are the client outputs added,
    // after the buffer-pool entry; an earlier element ends with the pool entry alone.
    if (getNextAlgorithm() == nullptr) {
        status = buildAlgoClientOutputToJMS(allocator, outputs, jobNumber, firstIoSequence);
        if (status != KYV_OK) {
            KYV_LOGE("%s: unable to build client output to JMS", __func__);
            return status;
        }
    }
    return KYV_OK;
}

// Adds two entries that name the buffers of the pool output again, first as plain images and then
// as JPEG. jobNumber is needed only for the metadata files of the JPEG entry.
int32_t KyvAlgConfigBase::buildAlgoClientOutputToJMS(Allocator& allocator, Value& outputs, int64_t jobNumber,
                                                     int32_t firstIoSequence) {
    const FrameList frames = getOutputFrames();
    const sp<KyvPixelFrameData> first = firstFrame(frames, "%s: missing output frames", __func__);
    if (first == nullptr) return kMissingFrames;
    Value output(rapidjson::kObjectType);
    output.AddMember(StringRef("imagerIndex"), 0, allocator);
    const int32_t status = buildAlgoFormatParamsToJMS(allocator, output, geometryOf(first));
    if (status != KYV_OK) return status;
    output.AddMember(StringRef("count"), 1, allocator);
    output.AddMember(StringRef("target"), StringRef("client"), allocator);
    // Numbering runs on a local copy, so the job's shared counter is not advanced a second time
    // for the same buffers.
    int32_t counter = firstIoSequence;
    Value client = numberedFrames(frames, counter, allocator);
    output.AddMember(StringRef("client"), client, allocator);
    outputs.PushBack(output, allocator);

    // The JPEG output carries no format part; it cannot fail once the client output was written.
    buildAlgoJpegOutputToJMS(allocator, outputs, jobNumber, firstIoSequence);
    return KYV_OK;
}

// Builds the JPEG entry from the first non-null output: its size, timestamp and thumbnail sides.
// Without an owner the quality is written as 0 and no metadata is added, but the entry itself is
// still produced.
int32_t KyvAlgConfigBase::buildAlgoJpegOutputToJMS(Allocator& allocator, Value& outputs, int64_t jobNumber,
                                                   int32_t firstIoSequence) {
    const FrameList frames = getOutputFrames();
    const sp<KyvPixelFrameData> first = firstFrame(frames, "%s: missing output frames", __func__);
    if (first == nullptr) return kMissingFrames;
    const Kyv_buffer2DParams_t params = geometryOf(first);
    const sp<KyvStateMachineBase> owner = getOwner();

    Value jpeg(rapidjson::kObjectType);
    // One byte per pixel, for example 4000 * 3000 = 12000000, multiplied in 64 bits to avoid
    // overflow.
    jpeg.AddMember(StringRef("maxSize"), static_cast<int64_t>(params.width) * params.height, allocator);
    jpeg.AddMember(StringRef("quality"), owner != nullptr ? owner->core().getJpegSettings().quality : 0, allocator);
    jpeg.AddMember(StringRef("timestamp"), static_cast<int64_t>(first->getTimestamp()), allocator);
    jpeg.AddMember(StringRef("thumbWidth"), thumbnailSide(params.width), allocator);
    jpeg.AddMember(StringRef("thumbHeight"), thumbnailSide(params.height), allocator);
    // A kind without content, or one that could not be stored, is left out.
    for (const char* kind : {"exif", "makernote", "app6"}) buildJpegMetadata(allocator, jpeg, kind, jobNumber);

    Value output(rapidjson::kObjectType);
    output.AddMember(StringRef("imagerIndex"), 0, allocator);
    output.AddMember(StringRef("format"), StringRef("jpeg"), allocator);
    output.AddMember(StringRef("jpeg"), jpeg, allocator);
    output.AddMember(StringRef("count"), 1, allocator);
    output.AddMember(StringRef("target"), StringRef("client"), allocator);
    int32_t counter = firstIoSequence;
    Value client = numberedFrames(frames, counter, allocator);
    output.AddMember(StringRef("client"), client, allocator);
    outputs.PushBack(output, allocator);
    return KYV_OK;
}

// Stores one kind of metadata as a file and adds its file object to jpeg under the kind's name.
// KYV_OK does not mean that something was added: it is also returned when there is no vendor data
// or no content. The host is looked up first, so its absence is reported even for a kind without
// content.
int32_t KyvAlgConfigBase::buildJpegMetadata(Allocator& allocator, Value& jpeg, const std::string& kind,
                                            int64_t jobNumber) {
    const sp<KyvStateMachineBase> owner = getOwner();
    const std::shared_ptr<KyvVendorData> vendorData = owner != nullptr ? owner->getVendorData() : nullptr;
    KyvEngine* engine = getEngine();
    KyvAbstractServicesIntf* host = engine != nullptr ? engine->getHost() : nullptr;
    if (host == nullptr) {
        KYV_LOGE("Unable to get engine or abstract");
        return KYV_OBJECT_MISSING;
    }
    int32_t kindId = 0;
    if (kind == "makernote") {
        kindId = KyvVendorData::KYV_VENDOR_DATA_MAKERNOTE;
    } else if (kind == "exif") {
        kindId = KyvVendorData::KYV_VENDOR_DATA_EXIF;
    } else if (kind == "app6") {
        kindId = KyvVendorData::KYV_VENDOR_DATA_APP6;
    } else {
        KYV_LOGE("%s: Unable to identify type of metadata", __func__);
        return kUnknownMetadataKind;
    }
    if (vendorData == nullptr || vendorData->getBlobSize(kindId) == 0) return KYV_OK;
    const std::vector<uint8_t> bytes = vendorData->renderInto(kindId);
    // The rendered bytes are tested again, as their length need not match the blob size asked for
    // above. Empty data or data longer than INT32_MAX, 2147483647 bytes, is left out without an
    // error.
    if (bytes.empty() || bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return KYV_OK;

    // A metadata file is made known by name, kind and job only; the writer below gives it its bytes.
    const Kyv_fileInfo_t file = host->saveToFile(mName, kind, nullptr, 0, 0, 0, 0, jobNumber);
    const int written = KyvUtils::writeDataToPlaceholder(file.path, bytes.data(), bytes.size(), false);
    if (written != KYV_OK) {
        KYV_LOGE("%s: unable to store %s in \"%s\" (%d)", __func__, kind.c_str(), file.path.c_str(), written);
        return written;
    }
    Value object(rapidjson::kObjectType);
    addFileMembers(object, file, allocator);
    // The key is copied as well: kind is a temporary string made from the caller's literal, so a
    // mere reference to its characters would dangle after this call. The member is added only
    // after the file was written, so jpeg never names a file whose writing failed.
    jpeg.AddMember(copyText(kind, allocator), object, allocator);
    return KYV_OK;
}

}  // namespace kyv
