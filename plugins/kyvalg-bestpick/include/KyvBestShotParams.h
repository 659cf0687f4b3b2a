// KyvBestShotInputParams, KyvBestShotOutputParams: the In and Out parameter objects of the best-shot plug-in.
#pragma once

#include <memory>

#include "KyvAlgExport.h"
#include "Kyv_BestShot_config_t.h"
#include "RefBase.h"
#include "StrongPointer.h"

namespace kyv {

struct KyvFrameData_t;

// Filled by the best-shot adapter: the record at construction, the
// reference frame record at each prepare. The plug-in only reads it.
class KYV_ALG_EXPORT KyvBestShotInputParams : public RefBase {
public:
    KyvBestShotInputParams();
    ~KyvBestShotInputParams() override;

    std::shared_ptr<const Kyv_BestShot_config_t> mConfig;
    // The sequence's newest reference frame record; null until prepare, or
    // when the sequence has none.
    sp<KyvFrameData_t> mReferenceFrameData;
};

// Holds nothing: the choice travels through the wrapper's output lists.
class KYV_ALG_EXPORT KyvBestShotOutputParams : public RefBase {
public:
    ~KyvBestShotOutputParams() override;
};

}  // namespace kyv
