// KyvLocationParameters: the device location of an imager's configuration (parameter kind 4), made without the document.
#pragma once

#include <memory>
#include <mutex>

#include "KyvParametersBase.h"
#include "Kyv_Location_t.h"

namespace kyv {

// The event handler updates the location while every frame-record creation
// reads it: both go through the record's own lock.
class KyvLocationParameters : public KyvParametersBase {
public:
    KyvLocationParameters();
    KyvLocationParameters(const KyvLocationParameters&) = delete;
    KyvLocationParameters& operator=(const KyvLocationParameters&) = delete;
    ~KyvLocationParameters() override;

    // Loading thread. A record holding an invalid location.
    static std::shared_ptr<KyvLocationParameters> create();

    // Any thread. Replaces the location.
    void update(const Kyv_Location_t& location) const;
    // Any thread. A copy of the location.
    Kyv_Location_t getLocation() const;

    void initDynamicParams() override;
    void setCapabilities(std::shared_ptr<KyvCapabilities>& caps) const override;
    void DEBUG_logInfo() const;

private:
    mutable std::mutex mLock;  // guards mLocation
    mutable Kyv_Location_t mLocation;
};

}  // namespace kyv
