// KyvMetablock: base of the metadata blocks a capture carries in its APP6 data.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kyv {

// A block is an id and a run of bytes of a layout fixed by its writer. Blocks
// are built once and are immutable once handed to a KyvVendorData, which keeps
// them by std::shared_ptr<const KyvMetablock>; the accessors may then be
// called from any thread.
class KyvMetablock {
public:
    KyvMetablock() = default;
    KyvMetablock(const KyvMetablock&) = delete;
    KyvMetablock& operator=(const KyvMetablock&) = delete;
    virtual ~KyvMetablock() = default;

    // Number of bytes at getData(); 0 for a block without content (not rendered).
    virtual size_t getSize() const = 0;
    // The block's 32-bit id.
    virtual uint32_t getId() const = 0;
    // The first byte of the block, or nullptr when it has no content.
    virtual const uint8_t* getData() const = 0;
};

}  // namespace kyv
