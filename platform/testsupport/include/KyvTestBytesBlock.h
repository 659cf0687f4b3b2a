// Test helper: a metadata block of fixed bytes, as a capture's APP6 data or a
// plug-in's block carries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "KyvMetablock.h"

namespace kyv {
namespace test {

class BytesBlock : public KyvMetablock {
public:
    BytesBlock(uint32_t id, std::vector<uint8_t> bytes) : mId(id), mBytes(std::move(bytes)) {}
    size_t getSize() const override { return mBytes.size(); }
    uint32_t getId() const override { return mId; }
    const uint8_t* getData() const override { return mBytes.empty() ? nullptr : mBytes.data(); }

private:
    uint32_t mId;
    std::vector<uint8_t> mBytes;
};

}  // namespace test
}  // namespace kyv
