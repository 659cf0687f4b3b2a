// KyvStoredMetablock: a metadata block read back from a rendering, kept as its id and bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "KyvMetablock.h"

namespace kyv {

// Carries a block of an APP6 rendering another writer made (a capture's
// blocks in a metadata file), so that it can be rendered again.
class KyvStoredMetablock : public KyvMetablock {
public:
    KyvStoredMetablock(uint32_t id, std::vector<uint8_t> data) : mId(id), mData(std::move(data)) {}

    size_t getSize() const override { return mData.size(); }
    uint32_t getId() const override { return mId; }
    const uint8_t* getData() const override { return mData.empty() ? nullptr : mData.data(); }

private:
    const uint32_t mId;
    const std::vector<uint8_t> mData;
};

}  // namespace kyv
