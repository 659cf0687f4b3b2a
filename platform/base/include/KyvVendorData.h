// KyvVendorData: the per-capture container of maker-note tags, EXIF tags and metadata blocks.
//
// Items are kept in the order they were added: tags (with their kind), blocks
// and other containers. A container added to another is kept by reference, so
// what is later added to it or cleared from it shows in every container that
// holds it. Renderings walk the items in order, nested containers in place.
//
// Renderings by kind (getBlobSize / renderInto):
//
// KYV_VENDOR_DATA_MAKERNOTE (2) and KYV_VENDOR_DATA_EXIF (1): the tags of that
// kind as one little-endian TIFF stream, offsets counted from its first byte:
//   0   "II", u16 42, u32 8                 TIFF header, the IFD follows
//   8   u16 N                               number of entries
//   10  N entries of 12 bytes, ascending by tag id:
//         u16 id, u16 TIFF type, u32 count, 4 value bytes: the payload itself
//         when it is 4 bytes or less (zero-padded), else the u32 offset of the
//         payload in the data area
//   ..  u32 0                               no further IFD
//   ..  data area: the longer payloads in entry order (KyvTagBase::renderInto),
//       each starting at an even offset
// Only valid tags (isValidTag) whose payload holds exactly count values of
// their type are written; of several tags with one id the last added wins.
//
// KYV_VENDOR_DATA_APP6 (0): the blocks with content, in the order added, as a
// series of JPEG APP6 segments ready to be placed in a JPEG file:
//   stream  = for each block: u32 id, u32 size (little-endian), size bytes
//   segment = 0xFF 0xE6, u16 length (big-endian, counting itself and the
//             rest of the segment), "KYV6", u16 segment index, u16 segment
//             count (both big-endian), then the next at most 65,525 bytes of
//             the stream
// KyvVendorDataReader parses both forms back.
//
// A kind without content renders to nothing (size 0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "KyvMetablock.h"
#include "KyvTagBase.h"

namespace kyv {

class KyvVendorData {
public:
    // Kinds of content, also the argument of tagExist, removeTag, getBlobSize, renderInto.
    enum VendorTag : int32_t {
        KYV_VENDOR_DATA_APP6 = 0,
        KYV_VENDOR_DATA_EXIF = 1,
        KYV_VENDOR_DATA_MAKERNOTE = 2,
    };

    // Bytes of stream data one APP6 segment carries at most.
    static constexpr size_t kApp6ChunkSize = 65525;
    // Bytes of one APP6 segment besides its stream data (marker, length, header).
    static constexpr size_t kApp6SegmentOverhead = 12;

    KyvVendorData() = default;
    KyvVendorData(const KyvVendorData&) = delete;
    KyvVendorData& operator=(const KyvVendorData&) = delete;

    // Any thread. Appends a tag (kind MAKERNOTE or EXIF), a block, or another
    // container. Answers 0; 8 for a null item; 7 for another kind, or for a
    // container that is this one or holds it (a cycle). Tags and blocks must
    // not change once added.
    int add(std::shared_ptr<const KyvTagBase> tag, int kind = KYV_VENDOR_DATA_MAKERNOTE);
    int add(std::shared_ptr<const KyvMetablock> block);
    int add(std::shared_ptr<KyvVendorData> other);

    // Any thread. True when something of the kind would be rendered.
    bool tagExist(int kind) const;
    // Any thread. Removes every item of the kind, here and in the containers
    // held (which other holders then see); answers 0, or 7 for an unknown kind.
    int removeTag(int kind);
    // Any thread. Drops every item of this container (held containers are let
    // go, not emptied).
    void clear();
    // Any thread. Number of items added here (a held container counts as one).
    size_t getItemCount() const;

    // Any thread. Size of the rendering of a kind (0 for nothing or an unknown kind).
    size_t getBlobSize(int kind) const;
    // Any thread. The rendering of a kind; empty for nothing or an unknown kind.
    std::vector<uint8_t> renderInto(int kind) const;
    // Any thread. Writes the rendering of a kind into buffer and zero-fills
    // the rest of its size bytes. Answers 0, or 7 (nothing written) when the
    // kind is unknown or the rendering does not fit.
    int renderInto(uint8_t* buffer, size_t size, int kind) const;

private:
    struct Item {
        std::shared_ptr<const KyvTagBase> tag;
        int tagKind = KYV_VENDOR_DATA_MAKERNOTE;
        std::shared_ptr<const KyvMetablock> block;
        std::shared_ptr<KyvVendorData> container;
    };
    std::vector<Item> snapshot() const;
    // Appends the tags and blocks of the whole tree, in order, to flat.
    void flatten(std::vector<const KyvVendorData*>& path, std::vector<Item>& flat) const;
    std::vector<Item> flatten() const;
    // The tags of a kind that are rendered, by id (the last added of an id);
    // the blocks that are rendered, in order.
    static std::map<uint16_t, const KyvTagBase*> renderedTags(const std::vector<Item>& flat, int kind);
    static std::vector<const KyvMetablock*> renderedBlocks(const std::vector<Item>& flat);
    bool holds(const KyvVendorData* target, std::vector<const KyvVendorData*>& path) const;
    void removeKind(int kind, std::vector<const KyvVendorData*>& visited);

    mutable std::mutex mLock;  // guards mItems; never held while another container is locked
    std::vector<Item> mItems;
};

}  // namespace kyv
