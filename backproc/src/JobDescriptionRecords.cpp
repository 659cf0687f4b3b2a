// The text forms of the job identity, the description records and the JPEG collection.
#include "JobDescriptionRecords.h"

#include <sstream>

#include "JobId_t.h"
#include "JpegCollection_t.h"

namespace kyv {

// Builds the text that log lines print, each record in braces with nested records asked for their
// own text. An output's text takes in its format and its list of targets, and the union records
// choose a member by their type tag. Tag and pointer are tested together, so a record whose tag
// names an unfilled member gives "{}" or -1 instead of dereferencing null. Nothing is escaped: a
// path or comment that holds commas or braces appears as it is, so the text is for reading, not
// for parsing.
std::string JobId_t::toString() const {
    std::ostringstream out;
    out << "{clientId=" << clientId << ",jobNum=" << jobNum << ",taskNum=" << taskNum << ",sourceId=" << sourceId
        << ",targetId=" << targetId << ",priority=" << priority << ",useFifo=" << (useFifo ? 1 : 0)
        << ",comment=" << comment << "}";
    return out.str();
}

std::string FormatNV12::toString() const {
    std::ostringstream out;
    out << "{w=" << w << ",h=" << h << ",lOffset=" << lOffset << ",lStride=" << lStride << ",cOffset=" << cOffset
        << ",cStride=" << cStride << "}";
    return out.str();
}

std::string IOFile::toString() const {
    std::ostringstream out;
    out << "{compression=" << compression << ",encryption=" << encryption << ",id=" << id << ",path=" << path << "}";
    return out.str();
}

std::string FormatJpeg::toString() const {
    std::ostringstream out;
    out << "{maxSize=" << maxSize << ",quality=" << quality << ",tsNs=" << tsNs << ",thumb=(" << thumbWidth << ","
        << thumbHeight << "),exif=" << exif.toString() << ",makernote=" << makernote.toString()
        << ",app6=" << app6.toString() << "}";
    return out.str();
}

// Gives -1 when the type is neither a file nor a buffer pool, or when the member it selects is
// null.
int32_t SourceInfo_u::ioSequence() const {
    if (type == KYV_JOB_SOURCE_FILE && file != nullptr) return file->ioSequence;
    if (type == KYV_JOB_SOURCE_BUFFER_POOL && bufferPool != nullptr) return bufferPool->ioSequence;
    return -1;
}

int32_t TargetInfo_u::ioSequence() const {
    if (type == KYV_JOB_TARGET_CLIENT && client != nullptr) return client->ioSequence;
    if (type == KYV_JOB_TARGET_BUFFER_POOL && bufferPool != nullptr) return bufferPool->ioSequence;
    return -1;
}

// A client target with ioSequence 3 gives "{client={ioSequence=3}}"; an unset or unmatched one
// gives "{}".
std::string TargetInfo_u::toString() const {
    std::string text = "{";
    if (type == KYV_JOB_TARGET_CLIENT && client != nullptr) {
        text += "client={ioSequence=" + std::to_string(client->ioSequence) + "}";
    } else if (type == KYV_JOB_TARGET_BUFFER_POOL && bufferPool != nullptr) {
        text += "bufferPool={ioSequence=" + std::to_string(bufferPool->ioSequence) + "}";
    }
    return text + "}";
}

std::string FormatInfo_u::toString() const {
    std::string text = "{";
    if (type == KYV_JOB_FORMAT_JPEG && jpeg != nullptr) {
        text += "jpeg=" + jpeg->toString();
    } else if (type == KYV_JOB_FORMAT_NV12 && nv12 != nullptr) {
        text += "nv12=" + nv12->toString();
    }
    return text + "}";
}

// Format and target appear as their numeric codes. Two client targets 0 and 1 end the text with
// "targetInfo={{client={ioSequence=0}},{client={ioSequence=1}}}}": the last two braces close the
// list and the record.
std::string AlgorithmOutput::toString() const {
    std::string text = "{imagerIndex=" + std::to_string(imagerIndex) + ",format=" + std::to_string(format) +
                       ",formatInfo=" + (formatInfo != nullptr ? formatInfo->toString() : std::string("{}")) +
                       ",count=" + std::to_string(count) + ",target=" + std::to_string(target) + ",targetInfo={";
    for (size_t i = 0; i < targetInfo.size(); ++i) {
        if (i > 0) text += ",";
        text += targetInfo[i] != nullptr ? targetInfo[i]->toString() : std::string("{}");
    }
    return text + "}}";
}

namespace {
std::string bufferText(const sp<KyvAdvBuffer>& buffer) {
    // Must come before the calls through buffer below; a collection may lack either picture.
    if (buffer == nullptr) return "sz#null";
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    // The call fills a stride too, which the text leaves out. A 4096-byte buffer of 320 by 240
    // reads "sz#4096(320,240)".
    buffer->get2DParams(width, height, stride);
    return "sz#" + std::to_string(buffer->getSize()) + "(" + std::to_string(width) + "," + std::to_string(height) + ")";
}
}  // namespace

std::string JpegCollection_t::toString() const {
    return "{jpeg=" + bufferText(jpeg) + ",jpegThumbnail=" + bufferText(jpegThumbnail) + ",exif=" + exif.path +
           ",makernote=" + makernote.path + ",app6=" + app6.path + "}";
}

}  // namespace kyv
