// KyvSequenceMetablock: gathering, bounding and rendering the sequence block.
#include "KyvSequenceMetablock.h"

#include <cstring>
#include <utility>

// Turns the gathered facts of one capture sequence into a flat byte block. init cuts texts and
// lists to their limits, stores them and fixes mSize; constructMetaData then sizes mData to mSize
// and has Writer fill it field by field. blockSize and constructMetaData describe the same layout
// twice, so a field added to one has to be added to the other. A block built without init still
// carries the job and instance ids, but a zero marker.
#define LOG_TAG "KyvSequenceMetablock"
#include "KyvLog.h"

namespace kyv {

namespace {
// One record is a four-byte algorithm id and a one-byte enabled flag, as Writer::records emits it.
constexpr size_t kRecordSize = 5;

// The log line names "init" literally, because __func__ would give this helper's name here.
void boundText(std::string& text, const char* what) {
    if (text.size() <= KyvSequenceMetablock::kMaxTextLength) return;
    KYV_LOGW("%s: %s of %zu characters cut to %zu", "init", what, text.size(), KyvSequenceMetablock::kMaxTextLength);
    text.resize(KyvSequenceMetablock::kMaxTextLength);
}

template <typename T>
void boundList(std::vector<T>& list, const char* what) {
    if (list.size() <= KyvSequenceMetablock::kMaxRecords) return;
    KYV_LOGW("%s: %s of %zu entries cut to %zu", "init", what, list.size(), KyvSequenceMetablock::kMaxRecords);
    list.resize(KyvSequenceMetablock::kMaxRecords);
}

// A length byte, the characters and a closing zero: "12" takes 1 + 2 + 1 = 4 bytes.
size_t textSize(const std::string& text) { return 1 + text.size() + 1; }

// A count byte and the records: three records take 1 + 5 * 3 = 16 bytes, an empty list still takes
// 1.
size_t listSize(const std::vector<KyvSequenceMetablock::AlgAnalysis>& list) { return 1 + kRecordSize * list.size(); }

// The fixed fields that constructMetaData writes up to the stream type add up to 40 bytes, which
// kHeaderSize has to cover. The last 1 is the count byte of the state machines, and the 8 in the
// loop is each entry's type and instance.
size_t blockSize(const KyvSequenceMetablock::Contents& contents) {
    size_t size = KyvSequenceMetablock::kHeaderSize + textSize(contents.cameraId) + textSize(contents.alternateStream) +
                  listSize(contents.fgAlgorithms) + listSize(contents.ltAlgorithms) + listSize(contents.bgAlgorithms) +
                  listSize(contents.previewAlgorithms) + 1;
    for (const auto& entry : contents.stateMachines) size += textSize(entry.name) + 8 + listSize(entry.records);
    return size;
}

// Appends at mPos without a bounds check, so the buffer must already have the length blockSize
// computed.
class Writer {
public:
    explicit Writer(uint8_t* data) : mData(data) {}

    void u8(uint8_t value) { mData[mPos++] = value; }
    // Low byte first whatever the host's byte order: 0x1234 is stored as 0x34, 0x12.
    void u16(uint16_t value) {
        u8(static_cast<uint8_t>(value));
        u8(static_cast<uint8_t>(value >> 8));
    }
    void u32(uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8) u8(static_cast<uint8_t>(value >> shift));
    }
    void u64(uint64_t value) {
        for (int shift = 0; shift < 64; shift += 8) u8(static_cast<uint8_t>(value >> shift));
    }
    void f32(float value) {
        uint32_t bits = 0;
        // Copies the bit pattern, since reading a float through an integer pointer is undefined.
        std::memcpy(&bits, &value, sizeof(bits));
        u32(bits);
    }
    void text(const std::string& value) {
        // The stored length includes the closing zero, so "12" is written as 3. One byte holds it
        // only for texts of up to 254 characters.
        u8(static_cast<uint8_t>(value.size() + 1));
        std::memcpy(mData + mPos, value.data(), value.size());
        mPos += value.size();
        u8(0);
    }
    void records(const std::vector<KyvSequenceMetablock::AlgAnalysis>& list) {
        u8(static_cast<uint8_t>(list.size()));
        for (const auto& record : list) {
            u32(static_cast<uint32_t>(record.algorithmId));
            u8(record.enabled ? 1 : 0);
        }
    }
private:
    uint8_t* mData;
    size_t mPos = 0;
};

}  // namespace

// mSize is computed from the default contents, so mContents has to be declared before mSize in the
// class: members are initialised in declaration order.
KyvSequenceMetablock::KyvSequenceMetablock(uint32_t jobId, uint32_t instanceId)
    : mJobId(jobId), mInstanceId(instanceId), mSize(blockSize(mContents)) {}

KyvSequenceMetablock::~KyvSequenceMetablock() = default;

void KyvSequenceMetablock::init(Contents contents) {
    boundText(contents.cameraId, "camera id");
    boundText(contents.alternateStream, "alternate stream");
    boundList(contents.fgAlgorithms, "foreground-analysis list");
    boundList(contents.ltAlgorithms, "long-term-analysis list");
    boundList(contents.bgAlgorithms, "background-analysis list");
    boundList(contents.previewAlgorithms, "preview list");
    boundList(contents.stateMachines, "state-machine list");
    // Runs after the list itself was cut, so only entries that stay are trimmed.
    for (auto& entry : contents.stateMachines) {
        boundText(entry.name, "state-machine name");
        boundList(entry.records, "algorithm list");
    }
    mContents = std::move(contents);
    mGathered = true;
    // Has to follow the move, as the size is that of the bounded contents now held.
    mSize = blockSize(mContents);
}

void KyvSequenceMetablock::constructMetaData() {
    if (mData.size() != mSize) {
        if (mSize == 0) {
            KYV_LOGE("%s: Fail to allocate MetaData buffer", __func__);
            return;
        }
        // A buffer that already has the right size is reused, and the writes below cover it again
        // from the start.
        mData.assign(mSize, 0);
    }
    KYV_LOGDD(KYV_LOGDD_SEQUENCE, "%s: Allocating MetaData blob buffer with size: %zu", __func__, mSize);

    Writer out(mData.data());
    out.u32(mJobId);
    out.u32(mInstanceId);
    out.u8(static_cast<uint8_t>(mContents.sceneType));
    out.u8(static_cast<uint8_t>(mContents.faceAttribute));
    out.u8(0);
    out.u64(static_cast<uint64_t>(mContents.touchDownNs));
    out.u64(static_cast<uint64_t>(mContents.touchUpNs));
    // Sits at bytes 27 and 28 (4 + 4 + 3 + 16 before it) and takes two bytes either way, so later
    // offsets do not depend on mGathered.
    out.u16(mGathered ? 0xFFFF : 0);  // the marker only in a gathered block
    out.f32(mContents.zoomRatio);
    out.f32(mContents.lux);
    out.u8(mContents.dualCapable ? 1 : 0);
    out.u8(mContents.dualActive ? 1 : 0);
    out.u8(mContents.streamType);
    out.text(mContents.cameraId);
    out.text(mContents.alternateStream);
    out.records(mContents.fgAlgorithms);
    out.records(mContents.ltAlgorithms);
    out.records(mContents.bgAlgorithms);
    out.records(mContents.previewAlgorithms);
    out.u8(static_cast<uint8_t>(mContents.stateMachines.size()));
    for (const auto& entry : mContents.stateMachines) {
        out.text(entry.name);
        out.u32(static_cast<uint32_t>(entry.type));
        out.u32(static_cast<uint32_t>(entry.instance));
        out.records(entry.records);
    }
}

}  // namespace kyv
