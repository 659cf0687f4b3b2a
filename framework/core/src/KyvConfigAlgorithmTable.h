// KyvConfigAlgorithmTable: the algorithm keys of the product block, one row each, in reading order (internal).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <rapidjson/fwd.h>

#include "KyvAlgParametersBase.h"
#include "KyvAlgorithmIds.h"
#include "KyvConfig.h"

namespace kyv {

// What a row's reader is given besides the key's value.
struct KyvAlgorithmReadArgs_t {
    int32_t index;                            // the imager's position in "imagers"
    Kyv_algorithms_e id;                      // the id being filled
    const KyvRegionProvider& regionProvider;  // may be empty
};

// How the loader reads one algorithm key for one imager (KyvConfig's
// loadAlgorithmsLocked walks the rows in order):
//   - an absent key ends the load when required, and is skipped otherwise;
//   - without a copier, the reader runs once for each id, in order; with one,
//     the reader fills the first id and every further id receives a copy of
//     that record with its own algorithm id (emptied when the source is empty);
//   - each result is filed under its id, an empty one as an empty entry;
//   - then the row's extra step runs.
struct KyvAlgorithmRow_t {
    using Reader = std::shared_ptr<KyvAlgParametersBase> (*)(const rapidjson::Value& node,
                                                             const KyvAlgorithmReadArgs_t& args);
    using Copier = std::shared_ptr<KyvAlgParametersBase> (*)(const KyvAlgParametersBase& source,
                                                             Kyv_algorithms_e id);
    enum Step_e {
        KYV_ROW_FILE,               // nothing more
        KYV_ROW_RT_BOKEH,           // a non-empty record makes its id the real-time bokeh id
        KYV_ROW_DEPTH_RENDER,       // a non-empty record makes its id the depth-render id (ZSL rule)
        KYV_ROW_REQUIRED_RECORD,    // an empty record ends the load, logging callText
    };

    const char* key;
    bool required;
    std::vector<Kyv_algorithms_e> ids;
    Reader reader;
    Copier copier = nullptr;
    Step_e step = KYV_ROW_FILE;
    const char* callText = nullptr;
};

// Loading thread. The rows, built once.
const std::vector<KyvAlgorithmRow_t>& kyvAlgorithmRows();

}  // namespace kyv
