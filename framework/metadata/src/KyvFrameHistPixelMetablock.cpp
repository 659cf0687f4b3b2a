// KyvFrameHistPixelMetablock: copying the preview planes of one snapshot of the frame history.
#include "KyvFrameHistPixelMetablock.h"

#include <algorithm>
#include <cinttypes>
#include <cstddef>

#include "KyvAdvBuffer.h"
#include "KyvDebugGlobals.h"
#include "KyvFrameHist.h"
#include "KyvPixelFrameData.h"
#include "KyvUtils.h"

// Packs the preview planes of the frames in a history into one byte vector, all within the
// constructor. A first pass collects each node's frame, preview and planes and finds the
// dimensions for the header. A second adds up the size to reserve, and a third writes the header,
// a one-byte count and one record per node. The entries hold strong references from the first pass
// to the last, so the planes stay alive although the history may drop their nodes.
#define LOG_TAG "KyvFrameHistPixelMetablock"
#include "KyvLog.h"

namespace kyv {

namespace {

template <typename T>
void frameHistPixelMetablockPut(std::vector<uint8_t>& out, T value) {
    size_t ignored = 0;
    KyvUtils::writePacked(out, ignored, value);
}

bool hasPlane(const sp<KyvAdvBuffer>& plane) { return plane != nullptr && plane->getData() != nullptr; }

}  // namespace

KyvFrameHistPixelMetablock::KyvFrameHistPixelMetablock(KyvFrameHist* hist) : mId(kDefaultId) {
    // One consistent list: the ring may add and drop nodes meanwhile.
    std::vector<sp<KyvFrameHistNode>> nodes;
    if (hist != nullptr) nodes = hist->copyNodes();
    // Only the last kMaxNodes nodes of the list are kept: with two nodes too many, the first two
    // go.
    if (nodes.size() > kMaxNodes) nodes.erase(nodes.begin(), nodes.end() - static_cast<std::ptrdiff_t>(kMaxNodes));

    struct Entry {
        sp<KyvFrameData_t> frame;
        sp<KyvPixelFrameData> preview;
        sp<KyvAdvBuffer> luma;
        sp<KyvAdvBuffer> chroma;
    };
    std::vector<Entry> entries;
    entries.reserve(nodes.size());
    int32_t header[6] = {};
    bool haveHeader = false;
    for (const sp<KyvFrameHistNode>& node : nodes) {
        Entry entry;
        if (node != nullptr && node->mFrameData != nullptr) entry.frame = node->mFrameData->getData();
        if (entry.frame != nullptr) entry.preview = entry.frame->getPreviewFrame();
        if (entry.preview != nullptr) {
            entry.luma = entry.preview->getLumaBuffer();
            entry.chroma = entry.preview->getChromaBuffer();
        }
        // The first node with both planes gives the dimensions for the whole block. If no node has
        // both, the header stays zero and no records are written.
        if (!haveHeader && hasPlane(entry.luma) && hasPlane(entry.chroma)) {
            entry.luma->get2DParams(header[0], header[1], header[2]);
            entry.chroma->get2DParams(header[3], header[4], header[5]);
            haveHeader = true;
        }
        // An entry is added even when the node has no frame or planes, so there is one record per
        // node.
        entries.push_back(entry);
    }

    // The header takes 6 * 4 = 24 bytes and the count one. Each record adds 8 + 8 + 4 + 4 = 24
    // bytes before its planes, so one node with 100 luma and 50 chroma bytes gives 25 + 24 + 150 =
    // 199.
    size_t total = sizeof(header) + 1;
    if (haveHeader) {
        for (const Entry& e : entries) {
            total += 24 + (hasPlane(e.luma) ? e.luma->getSize() : 0) + (hasPlane(e.chroma) ? e.chroma->getSize() : 0);
        }
    }
    mData.reserve(total);
    for (int32_t value : header) frameHistPixelMetablockPut<int32_t>(mData, value);
    const size_t count = haveHeader ? entries.size() : 0;
    frameHistPixelMetablockPut<uint8_t>(mData, static_cast<uint8_t>(count));
    KYV_LOGDD(KYV_LOGDD_FRAME_RECORDS, "%s: header: luma(%d,%d,%d) chroma(%d,%d,%d), cnt=%d", __func__, header[0],
              header[1], header[2], header[3], header[4], header[5], static_cast<int>(count));
    for (size_t i = 0; i < count; ++i) {
        const Entry& e = entries[i];
        const bool luma = hasPlane(e.luma);
        const bool chroma = hasPlane(e.chroma);
        frameHistPixelMetablockPut<int64_t>(mData, e.frame != nullptr ? e.frame->mTimestamp.load() : 0);
        frameHistPixelMetablockPut<int64_t>(mData,
                                            e.frame != nullptr ? static_cast<int64_t>(e.frame->mFrameId.load()) : 0);
        // Both sizes come before the plane bytes, so a reader can find where the record ends. A
        // missing plane has size 0 and adds no bytes.
        frameHistPixelMetablockPut<uint32_t>(mData, luma ? static_cast<uint32_t>(e.luma->getSize()) : 0);
        frameHistPixelMetablockPut<uint32_t>(mData, chroma ? static_cast<uint32_t>(e.chroma->getSize()) : 0);
        if (luma) mData.insert(mData.end(), e.luma->getData(), e.luma->getData() + e.luma->getSize());
        if (chroma) mData.insert(mData.end(), e.chroma->getData(), e.chroma->getData() + e.chroma->getSize());
        KYV_LOGDD(KYV_LOGDD_FRAME_RECORDS, "%s: %2d/%2zu ts=%" PRId64 ", pixel data=%s", __func__, static_cast<int>(i),
                  count, e.frame != nullptr ? e.frame->mTimestamp.load() : int64_t{0},
                  luma && chroma ? "true" : "false");
    }
}

}  // namespace kyv
