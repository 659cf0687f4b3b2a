// KyvLocationParameters: the locked device location.
#include "KyvLocationParameters.h"

#define LOG_TAG "KyvLocationParameters"
#include "KyvLog.h"

namespace kyv {
KyvLocationParameters::KyvLocationParameters() {
    KYV_LOGDD(KYV_LOGDD_CONFIG_DUMP, "%s", "KyvLocationParameters");
}

KyvLocationParameters::~KyvLocationParameters() {
    KYV_LOGDD(KYV_LOGDD_CONFIG_DUMP, "%s", "~KyvLocationParameters");
}

// The location keeps its default until update() is called, since initDynamicParams does nothing
// for this type.
std::shared_ptr<KyvLocationParameters> KyvLocationParameters::create() {
    auto record = std::make_shared<KyvLocationParameters>();
    record->initDynamicParams();
    if ((gKyvLogDD.load() & KYV_LOGDD_CONFIG_DUMP) != 0) record->DEBUG_logInfo();
    return record;
}

// Const although it replaces the location, so holders of a const record can update it too.
void KyvLocationParameters::update(const Kyv_Location_t& location) const {
    {
        // The inner block releases mLock before the dump. DEBUG_logInfo locks the same
        // non-recursive mutex through getLocation and would otherwise block on itself.
        std::lock_guard<std::mutex> lock(mLock);
        mLocation = location;
    }
    if ((gKyvLogDD.load() & KYV_LOGDD_CONFIG_DUMP) != 0) DEBUG_logInfo();
}

// Returns a copy made under the lock, so the caller can read it while another thread updates.
Kyv_Location_t KyvLocationParameters::getLocation() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mLocation;
}

void KyvLocationParameters::initDynamicParams() {}

void KyvLocationParameters::setCapabilities(std::shared_ptr<KyvCapabilities>& /*caps*/) const {}

void KyvLocationParameters::DEBUG_logInfo() const {
    KYV_LOGD("%s: %s", __func__, getLocation().toString().c_str());
}

}  // namespace kyv
