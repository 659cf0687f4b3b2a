// KyvVendorData: item list, tree walk and the TIFF and APP6 renderings.
#include "KyvVendorData.h"

#include <algorithm>
#include <cstring>
#include <map>

// Keeps an ordered list of tags, metablocks and nested containers and turns it into bytes: EXIF
// and maker note tags become a little-endian TIFF stream, metablocks a series of APP6 segments.
// Queries by kind and renderings first copy the whole tree into one flat list, then filter it by
// kind, then size or write what is left. A list lock is held only while that one list is copied or
// changed, and no two are held at once. Sizing and writing use the same filters, so they agree as
// long as the content stays the same.
#define LOG_TAG "KyvVendorData"
#include "KyvByteBuffer.h"
#include "KyvLog.h"
#include "KyvStatus.h"

namespace kyv {
namespace {

// tagExist, removeTag, getBlobSize and renderInto test the kind here first, so the code behind
// them can treat whatever is not APP6 as a TIFF kind.
bool isKnownKind(int kind) {
    return kind == KyvVendorData::KYV_VENDOR_DATA_APP6 || kind == KyvVendorData::KYV_VENDOR_DATA_EXIF ||
           kind == KyvVendorData::KYV_VENDOR_DATA_MAKERNOTE;
}

constexpr size_t kTiffHeaderSize = 8;
constexpr size_t kTiffEntrySize = 12;
// A payload of up to 4 bytes sits in the entry's own value field; for a longer one the field holds
// an offset into the data area.
constexpr size_t kTiffInlineBytes = 4;
// Segment index and segment count are written as 16-bit fields, which bounds the series.
constexpr size_t kApp6MaxSegments = UINT16_MAX;

// An empty block leaves no trace in the stream, not even its 8-byte header.
bool isBlockRendered(const KyvMetablock& block) {
    return block.getSize() > 0 && block.getData() != nullptr;
}

// A tag goes into the TIFF stream when it is valid and its payload holds
// exactly count values of its type.
bool isTagRendered(const KyvTagBase& tag) {
    if (!tag.isValidTag()) return false;
    // Three 16-bit values, for example, need a payload of exactly 6 bytes; 5 or 7 drop the tag.
    const size_t expected = static_cast<size_t>(tag.getCount()) * KyvTagBase::tiffTypeSize(tag.getType());
    if (expected != tag.getPayload().size()) {
        KYV_LOGW("%s: tag 0x%04x skipped: count %u of type %u needs %zu bytes, payload has %zu", "render",
                 tag.getId(), tag.getCount(), tag.getType(), expected, tag.getPayload().size());
        return false;
    }
    return true;
}

}  // namespace

// Count and payload are not compared here: a tag where they disagree is accepted and counted, but
// left out of renderings.
int KyvVendorData::add(std::shared_ptr<const KyvTagBase> tag, int kind) {
    if (!tag) {
        KYV_LOGE("%s: null tag", "add");
        return KYV_OBJECT_MISSING;
    }
    // APP6 is refused because that rendering is built from metablocks alone; such a tag would
    // never be written.
    if (kind != KYV_VENDOR_DATA_EXIF && kind != KYV_VENDOR_DATA_MAKERNOTE) {
        KYV_LOGE("%s: tag 0x%04x of kind %d refused", "add", tag->getId(), kind);
        return KYV_FAILED;
    }
    Item item;
    item.tag = std::move(tag);
    item.tagKind = kind;
    std::lock_guard<std::mutex> lock(mLock);
    mItems.push_back(std::move(item));
    return KYV_OK;
}

int KyvVendorData::add(std::shared_ptr<const KyvMetablock> block) {
    if (!block) {
        KYV_LOGE("%s: null metablock", "add");
        return KYV_OBJECT_MISSING;
    }
    Item item;
    item.block = std::move(block);
    std::lock_guard<std::mutex> lock(mLock);
    mItems.push_back(std::move(item));
    return KYV_OK;
}

// The container is shared, not copied: what is added to it later also shows up in renderings of
// this object.
int KyvVendorData::add(std::shared_ptr<KyvVendorData> other) {
    if (!other) {
        KYV_LOGE("%s: null vendor data", "add");
        return KYV_OBJECT_MISSING;
    }
    std::vector<const KyvVendorData*> path;
    // If A already holds B, B.add(A) fails here because A->holds(B) is true. The walk locks each
    // visited list in turn and ends before mLock is taken below.
    if (other.get() == this || other->holds(this, path)) {
        KYV_LOGE("%s: vendor data would contain itself", "add");
        return KYV_FAILED;
    }
    Item item;
    item.container = std::move(other);
    std::lock_guard<std::mutex> lock(mLock);
    mItems.push_back(std::move(item));
    return KYV_OK;
}

// The copies share ownership, so callers can go on using the items without the lock even if
// another thread removes them meanwhile.
std::vector<KyvVendorData::Item> KyvVendorData::snapshot() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mItems;
}

// Depth-first search. path holds the containers between the start and this one, not all those
// seen, so a loop ends while a container reached by two branches is searched in both.
bool KyvVendorData::holds(const KyvVendorData* target, std::vector<const KyvVendorData*>& path) const {
    path.push_back(this);
    bool found = false;
    for (const Item& item : snapshot()) {
        const KyvVendorData* child = item.container.get();
        if (child == nullptr) continue;
        if (child == target) {
            found = true;
            break;
        }
        if (std::find(path.begin(), path.end(), child) == path.end() && child->holds(target, path)) {
            found = true;
            break;
        }
    }
    path.pop_back();
    return found;
}

// Puts the items of a nested container at the place where it was added: tag A, a container of B
// and C, then tag D give A, B, C, D. renderedTags relies on this order to choose between equal
// ids.
void KyvVendorData::flatten(std::vector<const KyvVendorData*>& path, std::vector<Item>& flat) const {
    path.push_back(this);
    // The loop runs over a private copy, so its items may be moved out without touching mItems.
    for (Item& item : snapshot()) {
        if (item.container) {
            // A container already on the path (possible only through racing adds) is skipped.
            if (std::find(path.begin(), path.end(), item.container.get()) == path.end()) {
                item.container->flatten(path, flat);
            }
        } else {
            flat.push_back(std::move(item));
        }
    }
    // Leaving the path again lets a container that was added in two places contribute in both.
    path.pop_back();
}

std::vector<KyvVendorData::Item> KyvVendorData::flatten() const {
    std::vector<const KyvVendorData*> path;
    std::vector<Item> flat;
    flatten(path, flat);
    return flat;
}

// Tells whether something of this kind passes the rendering filter, not whether it was added: a
// tag with a mismatched payload counts as absent.
bool KyvVendorData::tagExist(int kind) const {
    if (!isKnownKind(kind)) return false;
    for (const Item& item : flatten()) {
        if (kind == KYV_VENDOR_DATA_APP6) {
            if (item.block && isBlockRendered(*item.block)) return true;
        } else if (item.tag && item.tagKind == kind && isTagRendered(*item.tag)) {
            return true;
        }
    }
    return false;
}

// Unlike the path in flatten, visited is never popped: one pass per container is enough for
// removal. Nested containers are changed in place, which their other holders see too.
void KyvVendorData::removeKind(int kind, std::vector<const KyvVendorData*>& visited) {
    visited.push_back(this);
    std::vector<std::shared_ptr<KyvVendorData>> children;
    std::vector<Item> removed;  // released after the lock
    {
        std::lock_guard<std::mutex> lock(mLock);
        auto keep = [kind](const Item& item) {
            if (item.container) return true;
            if (kind == KYV_VENDOR_DATA_APP6) return !item.block;
            return !(item.tag && item.tagKind == kind);
        };
        // The partition must be stable, since the order of the remaining tags decides which of two
        // equal ids is rendered.
        auto split = std::stable_partition(mItems.begin(), mItems.end(), keep);
        removed.assign(std::make_move_iterator(split), std::make_move_iterator(mItems.end()));
        mItems.erase(split, mItems.end());
        // Copied as owning pointers, so the children outlive the lock even if another thread
        // clears this list.
        for (const Item& item : mItems) {
            if (item.container) children.push_back(item.container);
        }
    }
    for (const auto& child : children) {
        if (std::find(visited.begin(), visited.end(), child.get()) == visited.end()) {
            child->removeKind(kind, visited);
        }
    }
}

// Finding nothing to remove is still KYV_OK; nested containers stay in the list even when they end
// up empty.
int KyvVendorData::removeTag(int kind) {
    if (!isKnownKind(kind)) {
        KYV_LOGE("%s: unknown kind %d", "removeTag", kind);
        return KYV_FAILED;
    }
    std::vector<const KyvVendorData*> visited;
    removeKind(kind, visited);
    return KYV_OK;
}

// Swapping the items out lets their destructors run after the lock is released. Nested containers
// are let go, not emptied.
void KyvVendorData::clear() {
    std::vector<Item> dropped;
    {
        std::lock_guard<std::mutex> lock(mLock);
        dropped.swap(mItems);
    }
}

// Counts direct items only: a nested container is one, whatever it holds.
size_t KyvVendorData::getItemCount() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mItems.size();
}

// The map yields ids in ascending order, as TIFF wants its entries, and the last rendered tag of
// an id wins. The pointers borrow from flat, which must outlive the map.
std::map<uint16_t, const KyvTagBase*> KyvVendorData::renderedTags(const std::vector<Item>& flat, int kind) {
    std::map<uint16_t, const KyvTagBase*> tags;
    for (const Item& item : flat) {
        if (item.tag && item.tagKind == kind && isTagRendered(*item.tag)) tags[item.tag->getId()] = item.tag.get();
    }
    return tags;
}

std::vector<const KyvMetablock*> KyvVendorData::renderedBlocks(const std::vector<Item>& flat) {
    std::vector<const KyvMetablock*> blocks;
    for (const Item& item : flat) {
        if (item.block && isBlockRendered(*item.block)) blocks.push_back(item.block.get());
    }
    return blocks;
}

namespace {

// Two tags with lengths 2 and 10 take 8 + 2 + 24 + 4 + 10 = 48 bytes: only the longer one needs
// room outside its entry.
uint64_t tiffSize(const std::map<uint16_t, const KyvTagBase*>& tags) {
    if (tags.empty()) return 0;
    uint64_t total = kTiffHeaderSize + 2 + tags.size() * kTiffEntrySize + 4;
    for (const auto& [id, tag] : tags) {
        if (tag->getPayload().size() > kTiffInlineBytes) total += tag->getLength();
    }
    return total;
}

uint64_t app6StreamSize(const std::vector<const KyvMetablock*>& blocks) {
    uint64_t stream = 0;
    // Each block is preceded by its id and size, 4 bytes each.
    for (const KyvMetablock* block : blocks) stream += 8 + static_cast<uint64_t>(block->getSize());
    return stream;
}

uint64_t app6Size(const std::vector<const KyvMetablock*>& blocks) {
    const uint64_t stream = app6StreamSize(blocks);
    // Rounds up: a stream one byte longer than a chunk takes two segments.
    const uint64_t segments = (stream + KyvVendorData::kApp6ChunkSize - 1) / KyvVendorData::kApp6ChunkSize;
    return stream + segments * KyvVendorData::kApp6SegmentOverhead;
}

// Whether a rendering of that size fits the format: 32-bit TIFF offsets,
// 32-bit block sizes, 16-bit APP6 segment numbers.
bool tiffFits(uint64_t total) {
    return total <= UINT32_MAX;
}

bool app6Fits(const std::vector<const KyvMetablock*>& blocks) {
    for (const KyvMetablock* block : blocks) {
        // The size field in front of each block has 32 bits, so this is checked per block, apart
        // from the segment count.
        if (block->getSize() > UINT32_MAX) return false;
    }
    const uint64_t stream = app6StreamSize(blocks);
    return (stream + KyvVendorData::kApp6ChunkSize - 1) / KyvVendorData::kApp6ChunkSize <= kApp6MaxSegments;
}

std::vector<uint8_t> renderTiff(const std::map<uint16_t, const KyvTagBase*>& tags) {
    const uint64_t total = tiffSize(tags);
    if (total == 0) return {};
    if (!tiffFits(total)) {
        KYV_LOGE("%s: %llu bytes of tags exceed the TIFF offsets", "renderInto",
                 static_cast<unsigned long long>(total));
        return {};
    }
    // The directory's length depends only on the number of tags, so value offsets are known while
    // entries are still being written. With two tags the data area starts at 8 + 2 + 24 + 4 = 38.
    const uint64_t dataStart = kTiffHeaderSize + 2 + tags.size() * kTiffEntrySize + 4;
    KyvByteBuffer ifd;
    KyvByteBuffer data;
    ifd.reserve(static_cast<size_t>(total));
    ifd.putBytes("II", 2);
    ifd.putU16(42);
    ifd.putU32(kTiffHeaderSize);
    ifd.putU16(static_cast<uint16_t>(tags.size()));
    for (const auto& [id, tag] : tags) {
        const auto& payload = tag->getPayload();
        ifd.putU16(id);
        ifd.putU16(tag->getType());
        ifd.putU32(tag->getCount());
        if (payload.size() <= kTiffInlineBytes) {
            ifd.putBytes(payload.data(), payload.size());
            ifd.putZeros(kTiffInlineBytes - payload.size());
        } else {
            // The offset has to be taken before renderInto appends the value and moves the end of
            // data.
            ifd.putU32(static_cast<uint32_t>(dataStart + data.size()));
            tag->renderInto(data);
        }
    }
    // A next-directory offset of 0 ends the chain; these are the last 4 bytes counted in
    // dataStart.
    ifd.putU32(0);
    ifd.putBytes(data.data(), data.size());
    return ifd.release();
}

// Joins all blocks into one stream first and cuts that into chunks afterwards, so a block may
// start in one segment and end in a later one.
std::vector<uint8_t> renderApp6(const std::vector<const KyvMetablock*>& blocks) {
    if (blocks.empty()) return {};
    if (!app6Fits(blocks)) {
        KYV_LOGE("%s: %llu bytes of blocks do not fit APP6 segments", "renderInto",
                 static_cast<unsigned long long>(app6StreamSize(blocks)));
        return {};
    }
    KyvByteBuffer stream;
    stream.reserve(static_cast<size_t>(app6StreamSize(blocks)));
    for (const KyvMetablock* block : blocks) {
        stream.putU32(block->getId());
        stream.putU32(static_cast<uint32_t>(block->getSize()));
        stream.putBytes(block->getData(), block->getSize());
    }
    const size_t chunkSize = KyvVendorData::kApp6ChunkSize;
    const size_t segments = (stream.size() + chunkSize - 1) / chunkSize;
    KyvByteBuffer out;
    out.reserve(static_cast<size_t>(app6Size(blocks)));
    for (size_t index = 0; index < segments; ++index) {
        const size_t offset = index * chunkSize;
        const size_t chunk = std::min(chunkSize, stream.size() - offset);
        out.putU8(0xFF);
        out.putU8(0xE6);
        // The length field counts itself and what follows it but not the two marker bytes, hence
        // the 2 taken off.
        out.putU16BE(static_cast<uint16_t>(KyvVendorData::kApp6SegmentOverhead - 2 + chunk));
        out.putBytes("KYV6", 4);
        out.putU16BE(static_cast<uint16_t>(index));
        out.putU16BE(static_cast<uint16_t>(segments));
        out.putBytes(stream.data() + offset, chunk);
    }
    return out.release();
}

}  // namespace

// 0 stands for an unknown kind, for nothing to render and for content too large for the format.
size_t KyvVendorData::getBlobSize(int kind) const {
    if (!isKnownKind(kind)) return 0;
    const std::vector<Item> flat = flatten();
    if (kind == KYV_VENDOR_DATA_APP6) {
        const auto blocks = renderedBlocks(flat);
        return blocks.empty() || !app6Fits(blocks) ? 0 : static_cast<size_t>(app6Size(blocks));
    }
    const uint64_t total = tiffSize(renderedTags(flat, kind));
    return tiffFits(total) ? static_cast<size_t>(total) : 0;
}

std::vector<uint8_t> KyvVendorData::renderInto(int kind) const {
    if (!isKnownKind(kind)) {
        KYV_LOGE("%s: unknown kind %d", "renderInto", kind);
        return {};
    }
    const std::vector<Item> flat = flatten();
    return kind == KYV_VENDOR_DATA_APP6 ? renderApp6(renderedBlocks(flat)) : renderTiff(renderedTags(flat, kind));
}

int KyvVendorData::renderInto(uint8_t* buffer, size_t size, int kind) const {
    if (!isKnownKind(kind)) {
        KYV_LOGE("%s: unknown kind %d", "renderInto", kind);
        return KYV_FAILED;
    }
    const std::vector<uint8_t> blob = renderInto(kind);
    // A null buffer is accepted only with size 0, and then only if the rendering is empty. On
    // failure the buffer is left untouched.
    if (blob.size() > size || (buffer == nullptr && size > 0)) {
        KYV_LOGE("%s: rendering of %zu bytes does not fit a buffer of %zu", "renderInto", blob.size(),
                 buffer != nullptr ? size : 0);
        return KYV_FAILED;
    }
    if (!blob.empty()) std::memcpy(buffer, blob.data(), blob.size());
    // Clears the tail so that no old bytes follow the rendering; parseApp6 takes such zeros as the
    // end of the series.
    if (size > blob.size()) std::memset(buffer + blob.size(), 0, size - blob.size());
    return KYV_OK;
}

}  // namespace kyv
