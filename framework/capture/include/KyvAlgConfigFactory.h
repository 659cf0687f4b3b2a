// KyvAlgConfigRow and kyvBuildAlgConfig: the adapter table a state machine turns its algorithm configurations into adapters with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

#include "KyvAlgConfigBase.h"
#include "KyvAlgParametersBase.h"
#include "StrongPointer.h"

namespace kyv {

class KyvStateMachineBase;

// Builds the adapter of one row for its owner from a record that is of the
// row's type: the state machine's own record for a shared row, a copy made
// for this adapter alone for a copy row. Snapshot management thread.
using KyvAlgConfigMaker = sp<KyvAlgConfigBase> (*)(KyvStateMachineBase* owner,
                                                   const std::shared_ptr<const KyvAlgParametersBase>& record);

// One algorithm id: its adapter class, its configuration record type and how
// the record is passed. A row without a maker names an adapter that is not
// built yet.
struct KyvAlgConfigRow {
    int32_t algorithmId;
    const char* adapter;
    const char* record;
    // The line, with "%s" the operation, when the record is missing or of
    // another type; null for a row whose adapter is built without its record.
    const char* missing;
    bool (*isRecord)(const KyvAlgParametersBase& param);
    // Copy rows: a member-wise copy for the adapter; null for shared rows.
    std::shared_ptr<const KyvAlgParametersBase> (*copy)(const KyvAlgParametersBase& param);
    KyvAlgConfigMaker maker;
};

template <typename Record>
bool kyvIsAlgRecord(const KyvAlgParametersBase& param) {
    if constexpr (std::is_same_v<Record, KyvAlgParametersBase>) {
        return true;  // the plain record of a block that holds only "enable"
    } else {
        return dynamic_cast<const Record*>(&param) != nullptr;
    }
}

template <typename Record>
std::shared_ptr<const KyvAlgParametersBase> kyvCopyAlgRecord(const KyvAlgParametersBase& param) {
    return std::make_shared<Record>(static_cast<const Record&>(param));
}

// The maker of an adapter constructed as Adapter(owner, std::shared_ptr<const Record>).
template <typename Adapter, typename Record>
sp<KyvAlgConfigBase> kyvMakeAlgConfig(KyvStateMachineBase* owner,
                                      const std::shared_ptr<const KyvAlgParametersBase>& record) {
    return sp<Adapter>::make(owner, std::static_pointer_cast<const Record>(record));
}

// The maker of a copy row's adapter constructed as Adapter(owner,
// std::shared_ptr<Record>): the copy was made for the adapter alone and is
// not const, so the adapter may change it.
template <typename Adapter, typename Record>
sp<KyvAlgConfigBase> kyvMakeAlgConfigWithOwnRecord(KyvStateMachineBase* owner,
                                                   const std::shared_ptr<const KyvAlgParametersBase>& record) {
    return sp<Adapter>::make(owner, std::const_pointer_cast<Record>(std::static_pointer_cast<const Record>(record)));
}

// The table KyvStateMachineBase::getAlgConfig walks.
const KyvAlgConfigRow* kyvAlgConfigRows(size_t& count);

// Snapshot management thread. Picks param's row, checks the record against
// it, copies it for a copy row, asks the row's maker and sets the boost mark
// when param asks for a boost. Null, with one line under "getAlgConfig",
// for an id without a row, a missing or wrong-typed record (rows with a
// line only) or a row without a maker.
sp<KyvAlgConfigBase> kyvBuildAlgConfig(const KyvAlgConfigRow* rows, size_t count, KyvStateMachineBase* owner,
                                       const std::shared_ptr<const KyvAlgParametersBase>& param);

}  // namespace kyv
