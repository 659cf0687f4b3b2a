// AlgorithmBase: the readers of an algorithm's element of a job description, and the frame dumps.
#include "AlgorithmBase.h"

#include <rapidjson/document.h>

#include "JobBlock.h"
#include "KyvUtils.h"

// Turns one element of a job description, held as a rapidjson tree, into the records an algorithm
// run works from. parseJsonInputs and parseJsonOutputs lead the reading: for each entry they take
// the format, then the source or target, and that choice decides which nested array is read next.
// Apart from the boost settings the readers are static and return new records, so they share no
// state. Bad data shows up as log lines, default values and shorter lists, not as a status. The
// frame dumps at the end work on the wrapper handed over through setBaseWrapper instead.
#define LOG_TAG "AlgorithmBase"
#include "KyvLog.h"

namespace kyv {

namespace {

using rapidjson::Value;

// Null stands both for a missing key and for a value that is not an object, so callers may pass
// unchecked values although FindMember itself requires an object. The result points into the
// document and is valid only while that tree lives unchanged.
const Value* member(const Value& object, const char* key) {
    if (!object.IsObject()) return nullptr;
    auto it = object.FindMember(key);
    return it != object.MemberEnd() ? &it->value : nullptr;
}

// Leaves out untouched when the key is missing or the value does not fit, so the default of the
// record survives. IsInt accepts only integers in the int32 range: 3000000000 and 1.5 are ignored,
// not truncated.
void readInt(const Value& object, const char* key, int32_t& out) {
    const Value* value = member(object, key);
    if (value != nullptr && value->IsInt()) out = value->GetInt();
}

// Same contract as readInt for the 64-bit range; small integers pass IsInt64 too.
void readInt64(const Value& object, const char* key, int64_t& out) {
    const Value* value = member(object, key);
    if (value != nullptr && value->IsInt64()) out = value->GetInt64();
}

// The value must be a string, which the callers check first. Using the stored length keeps text
// with embedded null characters whole.
std::string text(const Value& value) {
    return std::string(value.GetString(), value.GetStringLength());
}

// "none" gives 1, any other text 0; a non-string logs warning and gives 0.
int32_t noneCode(const Value& value, const char* caller, const char* warning) {
    if (!value.IsString()) {
        // warning is itself the format string, so it must contain exactly one %s, for caller.
        KYV_LOGW(warning, caller);
        return 0;
    }
    return text(value) == "none" ? 1 : 0;
}

}  // namespace

AlgorithmBase::AlgorithmBase(PostProc* owner, int32_t id) : mPostProc(owner), mId(id) {}

AlgorithmBase::~AlgorithmBase() {
    // Explicit clearing releases the wrapper before the job. Left to the compiler, members would
    // go in reverse order of declaration, with mJob first. The derived object's own wrapper
    // reference is already gone when this body runs.
    mBaseWrapper.clear();
    mJob.clear();
}

std::string AlgorithmBase::toString() {
    return "{id=" + std::to_string(mId) + ",name=" + mName + ",version=" + mVersion + "}";
}

void AlgorithmBase::parseJsonAlgorithm(const Value& element) {
    KYV_LOGD("%s", __func__);
    // A missing or wrongly typed setting keeps its current value, which is false for mBoost and -1
    // for mBoostTimeMs until something is read.
    const Value* boost = member(element, "boost");
    if (boost != nullptr && boost->IsBool()) mBoost = boost->GetBool();
    readInt(element, "boostTimeMs", mBoostTimeMs);
}

int32_t AlgorithmBase::parseJsonFormat(const Value& format) {
    KYV_LOGD("%s", __func__);
    if (!format.IsString()) {
        KYV_LOGW("%s: format string expected but not found", __func__);
        return KYV_JOB_FORMAT_NONE;
    }
    const std::string name = text(format);
    if (name == "nv12") return KYV_JOB_FORMAT_NV12;
    if (name == "jpeg") return KYV_JOB_FORMAT_JPEG;
    // An unknown name is not logged here; readFormat reports the rejected code and ends the list.
    return KYV_JOB_FORMAT_NONE;
}

int32_t AlgorithmBase::parseJsonSource(const Value& source) {
    KYV_LOGD("%s", __func__);
    if (!source.IsString()) {
        KYV_LOGW("%s: source string expected but not found", __func__);
        return KYV_JOB_SOURCE_NONE;
    }
    const std::string name = text(source);
    if (name == "file") return KYV_JOB_SOURCE_FILE;
    if (name == "buffer-pool") return KYV_JOB_SOURCE_BUFFER_POOL;
    KYV_LOGW("%s: unexpected source: %s", __func__, name.c_str());
    // This code makes parseJsonInputs stop, so an unknown source costs its own input and those
    // after it.
    return KYV_JOB_SOURCE_NONE;
}

// Knows only "buffer-pool" and "client". The source name "file" is no target: it gives
// KYV_JOB_TARGET_NONE, on which parseJsonOutputs ends its list.
int32_t AlgorithmBase::parseJsonTarget(const Value& target) {
    KYV_LOGD("%s", __func__);
    if (!target.IsString()) {
        KYV_LOGW("%s: target string expected but not found", __func__);
        return KYV_JOB_TARGET_NONE;
    }
    const std::string name = text(target);
    if (name == "buffer-pool") return KYV_JOB_TARGET_BUFFER_POOL;
    if (name == "client") return KYV_JOB_TARGET_CLIENT;
    KYV_LOGW("%s: unexpected target: %s", __func__, name.c_str());
    return KYV_JOB_TARGET_NONE;
}

// Each field is read on its own, so an incomplete object gives a record that mixes the described
// values with the defaults of FormatNV12.
std::shared_ptr<FormatNV12> AlgorithmBase::parseJsonFormatNV12(const Value& nv12) {
    KYV_LOGD("%s", __func__);
    auto format = std::make_shared<FormatNV12>();
    readInt(nv12, "width", format->w);
    readInt(nv12, "height", format->h);
    readInt(nv12, "luma-offset", format->lOffset);
    readInt(nv12, "luma-stride", format->lStride);
    readInt(nv12, "chroma-offset", format->cOffset);
    readInt(nv12, "chroma-stride", format->cStride);
    return format;
}

int32_t AlgorithmBase::parseJsonCompression(const Value& compression) {
    KYV_LOGD("%s", __func__);
    return noneCode(compression, __func__, "%s: compression string expected but not found");
}

int32_t AlgorithmBase::parseJsonEncryption(const Value& encryption) {
    KYV_LOGD("%s", __func__);
    return noneCode(encryption, __func__, "%s: encryption string expected but not found");
}

// Returns a record in any case: missing members keep the defaults of IOFile, a negative id fails
// IsUint64 and is ignored, and a path that is not a string is only warned about.
// parseJsonSourceFile is stricter and drops an entry with such a path.
IOFile AlgorithmBase::parseJsonFile(const Value& file) {
    KYV_LOGD("%s", __func__);
    IOFile out;
    if (const Value* compression = member(file, "compression")) out.compression = parseJsonCompression(*compression);
    if (const Value* encryption = member(file, "encryption")) out.encryption = parseJsonEncryption(*encryption);
    const Value* id = member(file, "id");
    if (id != nullptr && id->IsUint64()) out.id = id->GetUint64();
    if (const Value* path = member(file, "path")) {
        if (path->IsString()) {
            out.path = text(*path);
        } else {
            KYV_LOGW("%s: missing path for file", __func__);
        }
    }
    return out;
}

std::shared_ptr<FormatJpeg> AlgorithmBase::parseJsonFormatJpeg(const Value& jpeg) {
    KYV_LOGD("%s", __func__);
    auto format = std::make_shared<FormatJpeg>();
    readInt(jpeg, "maxSize", format->maxSize);
    readInt(jpeg, "quality", format->quality);
    // The main library writes the frame's timestamp as "timestamp".
    if (member(jpeg, "timestampNs") != nullptr) {
        // Presence decides, not type: a "timestampNs" that is not an integer leaves tsNs at its
        // default, and "timestamp" is not tried.
        readInt64(jpeg, "timestampNs", format->tsNs);
    } else {
        readInt64(jpeg, "timestamp", format->tsNs);
    }
    readInt(jpeg, "thumbWidth", format->thumbWidth);
    readInt(jpeg, "thumbHeight", format->thumbHeight);
    // The three attached files are optional. One that is missing or not an object leaves its field
    // in the record at the default.
    const Value* exif = member(jpeg, "exif");
    if (exif != nullptr && exif->IsObject()) format->exif = parseJsonFile(*exif);
    const Value* makernote = member(jpeg, "makernote");
    if (makernote != nullptr && makernote->IsObject()) format->makernote = parseJsonFile(*makernote);
    const Value* app6 = member(jpeg, "app6");
    if (app6 != nullptr && app6->IsObject()) format->app6 = parseJsonFile(*app6);
    return format;
}

std::vector<std::shared_ptr<SourceInfo_u>> AlgorithmBase::parseJsonSourceFile(const Value& files) {
    KYV_LOGD("%s", __func__);
    std::vector<std::shared_ptr<SourceInfo_u>> out;
    // GetArray requires an array, which parseJsonInputs ensures through entryArray.
    for (const Value& entry : files.GetArray()) {
        if (!entry.IsObject()) {
            KYV_LOGE("%s: source file object expected but not found", __func__);
            // A non-object ends the list, while a wrongly typed member below only skips its entry.
            // With paths "a", 7, "b" in three objects the result holds a and b; if the second
            // entry is the bare number 7, it holds only a.
            break;
        }
        auto file = std::make_shared<SourceFile>();
        // An absent "ioSequence" is accepted and keeps the default; only one of the wrong type
        // drops the entry.
        if (const Value* sequence = member(entry, "ioSequence")) {
            if (!sequence->IsInt()) {
                KYV_LOGW("%s: missing ioSequence for external file", __func__);
                continue;
            }
            file->ioSequence = sequence->GetInt();
        }
        if (const Value* compression = member(entry, "compression")) {
            file->compression = parseJsonCompression(*compression);
        }
        if (const Value* encryption = member(entry, "encryption")) file->encryption = parseJsonEncryption(*encryption);
        if (const Value* path = member(entry, "path")) {
            if (!path->IsString()) {
                KYV_LOGW("%s: missing path for external file", __func__);
                continue;
            }
            file->path = text(*path);
        }
        auto info = std::make_shared<SourceInfo_u>();
        // type tells which of the record's pointers is set, so the two must be kept in step.
        info->type = KYV_JOB_SOURCE_FILE;
        info->file = std::move(file);
        out.push_back(std::move(info));
    }
    return out;
}

namespace {

// The ioSequence of each entry of a "buffer-pool" or "client" array; a
// non-object entry ends the list.
template <typename Make>
void readSequences(const Value& entries, const char* caller, Make make) {
    for (const Value& entry : entries.GetArray()) {
        if (!entry.IsObject()) {
            KYV_LOGE("%s: entry object expected but not found", caller);
            break;
        }
        // -1 marks a missing or unreadable number, and the entry still counts: [{"ioSequence": 2},
        // {}] calls make with 2 and then with -1.
        int32_t ioSequence = -1;
        readInt(entry, "ioSequence", ioSequence);
        make(ioSequence);
    }
}

}  // namespace

std::vector<std::shared_ptr<SourceInfo_u>> AlgorithmBase::parseJsonSourceBufferPool(const Value& entries) {
    KYV_LOGD("%s", __func__);
    std::vector<std::shared_ptr<SourceInfo_u>> out;
    // __func__ is taken here, outside the helper and the lambda, so that the error line names this
    // reader.
    readSequences(entries, __func__, [&out](int32_t ioSequence) {
        auto info = std::make_shared<SourceInfo_u>();
        info->type = KYV_JOB_SOURCE_BUFFER_POOL;
        info->bufferPool = std::make_shared<SourceBufferPool>(SourceBufferPool{ioSequence});
        out.push_back(std::move(info));
    });
    return out;
}

std::vector<std::shared_ptr<TargetInfo_u>> AlgorithmBase::parseJsonTargetBufferPool(const Value& entries) {
    KYV_LOGD("%s", __func__);
    std::vector<std::shared_ptr<TargetInfo_u>> out;
    readSequences(entries, __func__, [&out](int32_t ioSequence) {
        auto info = std::make_shared<TargetInfo_u>();
        info->type = KYV_JOB_TARGET_BUFFER_POOL;
        info->bufferPool = std::make_shared<TargetBufferPool>(TargetBufferPool{ioSequence});
        out.push_back(std::move(info));
    });
    return out;
}

std::vector<std::shared_ptr<TargetInfo_u>> AlgorithmBase::parseJsonTargetClient(const Value& entries) {
    KYV_LOGD("%s", __func__);
    std::vector<std::shared_ptr<TargetInfo_u>> out;
    // Same walk as for the buffer pool; only the type and the pointer that goes with it differ.
    readSequences(entries, __func__, [&out](int32_t ioSequence) {
        auto info = std::make_shared<TargetInfo_u>();
        info->type = KYV_JOB_TARGET_CLIENT;
        info->client = std::make_shared<TargetClient>(TargetClient{ioSequence});
        out.push_back(std::move(info));
    });
    return out;
}

namespace {

// The format part shared by inputs and outputs: false ends the list.
template <typename Record>
bool readFormat(const Value& element, Record& record, bool jpegAllowed) {
    const Value* format = member(element, "format");
    // An entry without "format" is accepted with the record's default format, and any "nv12" or
    // "jpeg" object in it is not looked at.
    if (format == nullptr) return true;
    record.format = AlgorithmBase::parseJsonFormat(*format);
    // Inputs pass false for jpegAllowed, so "jpeg" is refused there although parseJsonFormat knows
    // it. The flag also selects the reader's name for the log lines.
    const bool accepted = record.format == KYV_JOB_FORMAT_NV12 || (jpegAllowed && record.format == KYV_JOB_FORMAT_JPEG);
    if (!accepted) {
        KYV_LOGE("%s: unexpected format: %d ", jpegAllowed ? "parseJsonOutputs" : "parseJsonInputs", record.format);
        return false;
    }
    const char* key = record.format == KYV_JOB_FORMAT_NV12 ? "nv12" : "jpeg";
    const Value* details = member(element, key);
    // The details may be absent: the format is then set but formatInfo is not filled in, so users
    // of the record have to allow for that. Details of the wrong type end the list instead.
    if (details == nullptr) return true;
    if (!details->IsObject()) {
        KYV_LOGE("%s: \"%s\" object expected but not found", jpegAllowed ? "parseJsonOutputs" : "parseJsonInputs", key);
        return false;
    }
    auto info = std::make_shared<FormatInfo_u>();
    info->type = record.format;
    if (record.format == KYV_JOB_FORMAT_NV12) {
        info->nv12 = AlgorithmBase::parseJsonFormatNV12(*details);
    } else {
        info->jpeg = AlgorithmBase::parseJsonFormatJpeg(*details);
    }
    record.formatInfo = std::move(info);
    return true;
}

// The array under key when present: an array, or an error line and nothing.
const Value* entryArray(const Value& element, const char* key, const char* caller, const char* message) {
    // Both an absent key and a wrong type give null, but only the wrong type is logged. message is
    // used as a format with one %s for caller.
    const Value* entries = member(element, key);
    if (entries == nullptr) return nullptr;
    if (!entries->IsArray()) {
        KYV_LOGE(message, caller);
        return nullptr;
    }
    return entries;
}

}  // namespace

std::vector<std::shared_ptr<AlgorithmInput>> AlgorithmBase::parseJsonInputs(const Value& inputs) {
    KYV_LOGD("%s", __func__);
    std::vector<std::shared_ptr<AlgorithmInput>> out;
    if (!inputs.IsArray()) {
        KYV_LOGE("%s: \"inputs\" array expected but not found", __func__);
        return out;
    }
    for (const Value& element : inputs.GetArray()) {
        if (!element.IsObject()) {
            KYV_LOGE("%s: \"input\" object expected but not found", __func__);
            break;
        }
        auto input = std::make_shared<AlgorithmInput>();
        readInt(element, "imagerIndex", input->imagerIndex);
        if (!readFormat(element, *input, false)) break;
        readInt(element, "count", input->count);
        // Without "source" the record's default source stands and picks the branch below.
        if (const Value* source = member(element, "source")) {
            input->source = parseJsonSource(*source);
            if (input->source == KYV_JOB_SOURCE_NONE) {
                KYV_LOGE("%s: unexpected source: %d ", __func__, input->source);
                break;
            }
        }
        // Only the array that belongs to the source is read; the other one is ignored. If it is
        // missing or no array, the input is still added, with sourceInfo as constructed.
        if (input->source == KYV_JOB_SOURCE_FILE) {
            if (const Value* files =
                        entryArray(element, "file", __func__, "%s: source file array expected but not found")) {
                input->sourceInfo = parseJsonSourceFile(*files);
            }
        } else if (input->source == KYV_JOB_SOURCE_BUFFER_POOL) {
            if (const Value* pool = entryArray(element, "buffer-pool", __func__,
                                               "%s: source buffer-pool array expected but not found")) {
                input->sourceInfo = parseJsonSourceBufferPool(*pool);
            }
        }
        // Added only once the whole entry has been read, so a break above keeps the earlier
        // inputs: with an unknown source in the second of three, the list holds one.
        out.push_back(std::move(input));
    }
    return out;
}

std::vector<std::shared_ptr<AlgorithmOutput>> AlgorithmBase::parseJsonOutputs(const Value& outputs) {
    KYV_LOGD("%s", __func__);
    std::vector<std::shared_ptr<AlgorithmOutput>> out;
    if (!outputs.IsArray()) {
        KYV_LOGE("%s: \"outputs\" array expected but not found", __func__);
        return out;
    }
    for (const Value& element : outputs.GetArray()) {
        if (!element.IsObject()) {
            KYV_LOGE("%s: \"output\" object expected but not found", __func__);
            break;
        }
        auto output = std::make_shared<AlgorithmOutput>();
        readInt(element, "imagerIndex", output->imagerIndex);
        // true admits "jpeg" besides "nv12". A refused format ends the list with the outputs read
        // so far.
        if (!readFormat(element, *output, true)) break;
        readInt(element, "count", output->count);
        if (const Value* target = member(element, "target")) {
            output->target = parseJsonTarget(*target);
            if (output->target == KYV_JOB_TARGET_NONE) {
                KYV_LOGE("%s: unexpected target: %d ", __func__, output->target);
                break;
            }
        }
        // As with the inputs, the target selects the one array to read, and an output without a
        // usable array is still added.
        if (output->target == KYV_JOB_TARGET_BUFFER_POOL) {
            if (const Value* pool =
                        entryArray(element, "buffer-pool", __func__, "%s: buffer-pool array expected but not found")) {
                output->targetInfo = parseJsonTargetBufferPool(*pool);
            }
        } else if (output->target == KYV_JOB_TARGET_CLIENT) {
            if (const Value* client =
                        entryArray(element, "client", __func__, "%s: client array expected but not found")) {
                output->targetInfo = parseJsonTargetClient(*client);
            }
        }
        out.push_back(std::move(output));
    }
    return out;
}

namespace {
// yuv and jpeg are independent: with both set the same frames are written twice under one base
// name, with neither nothing is written.
void dumpList(const std::string& name, const std::vector<sp<KyvPixelFrameData>>& frames, bool yuv, bool jpeg) {
    if (frames.empty()) return;
    if (yuv) KyvUtils::dumpPixelFrameDataToFile(name, frames);
    if (jpeg) KyvUtils::jpegEncodeToFile(name, nullptr, frames, true, false);
}
}  // namespace

// Does nothing until setBaseWrapper has been called. With prefix "p" and the name "blur" the two
// lists go under "p_ALG_INPUT_blur" and "p_ALG_ALT_INPUT_blur".
void AlgorithmBase::dumpInputFrames(const std::string& prefix, bool yuv, bool jpeg) {
    if (mBaseWrapper == nullptr) return;
    dumpList(prefix + "_ALG_INPUT_" + mName, mBaseWrapper->mInputFrames, yuv, jpeg);
    dumpList(prefix + "_ALG_ALT_INPUT_" + mName, mBaseWrapper->mAltInputFrames, yuv, jpeg);
}

// Writes the frames as they are at the time of the call, so a dump meant to show results has to
// come after process.
void AlgorithmBase::dumpOutputFrames(const std::string& prefix, bool yuv, bool jpeg) {
    if (mBaseWrapper == nullptr) return;
    dumpList(prefix + "_ALG_OUTPUT_" + mName, mBaseWrapper->mOutputFrames, yuv, jpeg);
    dumpList(prefix + "_ALG_ALT_OUTPUT_" + mName, mBaseWrapper->mAltOutputFrames, yuv, jpeg);
}

}  // namespace kyv
