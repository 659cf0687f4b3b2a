// Tests of the capture response record's bytes as the host reads them.
#include "KyvCaptureResponse.h"

#include <cstring>
#include <memory>

#include <gtest/gtest.h>

namespace kyv {
namespace {

// Copies the value out byte by byte, since an offset in a byte array need not be aligned for T and
// a pointer cast would break the aliasing rules. T must be trivially copyable.
template <typename T>
T readAt(const uint8_t* bytes, size_t offset) {
    T value;
    std::memcpy(&value, bytes + offset, sizeof(T));
    return value;
}

TEST(KyvCaptureResponseTest, Layout_WhenFilled_PutsEachFieldAtItsOffsetAndZeroesTheRest) {
    auto identifier = std::make_shared<KyvInstanceIdentifierBase>(0x1234, -1, -1);
    Kyv_captureResponse_t response;
    response.jobId = 0x1234;
    response.event = 0x2;
    response.time = -7;
    response.sceneType = 64;
    response.identifier = identifier;
    uint8_t bytes[sizeof(response)];
    // The cast to void pointer marks the raw copy as intended, because the record holds a
    // shared_ptr and is not trivially copyable.
    std::memcpy(bytes, static_cast<const void*>(&response), sizeof(response));

    EXPECT_EQ(readAt<uint32_t>(bytes, 0), 0x1234u);
    EXPECT_EQ(readAt<uint32_t>(bytes, 8), 0x2u);
    EXPECT_EQ(readAt<int64_t>(bytes, 16), -7);
    EXPECT_EQ(readAt<int32_t>(bytes, 64), 64);
    EXPECT_EQ(readAt<KyvInstanceIdentifierBase*>(bytes, 72), identifier.get());
    EXPECT_NE(readAt<void*>(bytes, 80), nullptr);  // the control block
    // The ranges are half open: {4, 8} covers bytes 4 to 7, the gap between jobId and event.
    const std::pair<size_t, size_t> zeroRanges[] = {{4, 8}, {12, 16}, {24, 64}, {68, 72}, {88, 96}};
    for (const auto& [from, to] : zeroRanges) {
        for (size_t i = from; i < to; ++i) EXPECT_EQ(bytes[i], 0) << "byte " << i;
    }
}

}  // namespace
}  // namespace kyv
