// KyvFrameStatWrapper: the frame-statistics plug-in wrapper (algorithm 33) with its input parameters.
#pragma once

#include <cstdint>

#include "KyvAlgExport.h"
#include "KyvAlgorithmWrapper.h"
#include "Kyv_Analysis_t.h"
#include "RefBase.h"
#include "frameStat.h"

namespace kyv {

// Filled by the owner from the configuration; the plug-in reads nothing of it.
class KyvFrameStatInputParams : public RefBase {
public:
    uint8_t secondDS = 0;  // the owner halved both images once more
    uint8_t reserved = 0;
};

// The output parameter object is the analysis record the statistics go to.
using KyvFrameStatInterface = KyvAlgorithmInterface<KyvFrameStatInputParams, Kyv_Analysis_t>;

// Measures every analysed preview frame: input frame 0 is the current
// analysis image, frame 1 the previous one (only their luma planes are read).
// Runs on the owner's foreground-analysis thread, once per frame: prepare
// sizes the engine for frame 0, process writes the frame statistics, the
// region Sobel list and the luma histogram into the interface's analysis
// record.
class KYV_ALG_EXPORT KyvFrameStatWrapper
        : public KyvAlgorithmWrapper<KyvFrameStatInputParams, Kyv_Analysis_t> {
public:
    static const uint32_t algorithmID;
    static const char* const algorithmName;
    static const char* const algorithmVersion;
    static const char* const interfaceName;
    static const char* const interfaceVersion;

    KyvFrameStatWrapper(KyvAlgWrapperParent* parent, sp<KyvFrameStatInterface> interface);
    ~KyvFrameStatWrapper() override;

    // 0; 1 without engine; 2 unless exactly two input frames are loaded, or
    // frame 0 has no usable luma plane.
    Kyv_algStatus_t prepare() override;
    // 0 whatever the measurement gave (failures are logged; the record's
    // statistics are then marked invalid).
    Kyv_algStatus_t process() override;
    virtual int32_t getMemRequired();

private:
    sp<frameStat> mFrameStat;
};

}  // namespace kyv
