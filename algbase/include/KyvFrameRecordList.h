// KyvFrameRecordList: the frame records (KyvFrameData_t) that travel with a wrapper's frames.
#pragma once

#include <cstddef>
#include <vector>

#include "RefBase.h"
#include "StrongPointer.h"

namespace kyv {

// The per-timestamp frame record of the main library.
struct KyvFrameData_t;

// A list of strong references to frame records. The contract library never
// looks inside a record, so it keeps them as RefBase references and needs
// only this declaration of the record type; the typed operations are
// templates that compile where the caller has the record's full definition
// (the adapters, the plug-ins that choose among frames). Not locked: the
// owner fills it before prepare on the processing thread.
class KyvFrameRecordList {
public:
    size_t size() const { return mRecords.size(); }
    bool empty() const { return mRecords.empty(); }
    // Drops every reference.
    void clear() { mRecords.clear(); }

    template <typename T = KyvFrameData_t>
    void push_back(const sp<T>& record) {
        mRecords.push_back(sp<RefBase>(record));
    }

    template <typename T = KyvFrameData_t>
    void append(const std::vector<sp<T>>& records) {
        for (const auto& record : records) push_back(record);
    }

    // The record at index; null when index is out of range.
    template <typename T = KyvFrameData_t>
    sp<T> at(size_t index) const {
        if (index >= mRecords.size()) return nullptr;
        return sp<T>(static_cast<T*>(mRecords[index].get()));
    }

    // The records as a typed vector, in order.
    template <typename T = KyvFrameData_t>
    std::vector<sp<T>> toVector() const {
        std::vector<sp<T>> out;
        out.reserve(mRecords.size());
        for (size_t i = 0; i < mRecords.size(); ++i) out.push_back(at<T>(i));
        return out;
    }

private:
    std::vector<sp<RefBase>> mRecords;
};

}  // namespace kyv
