// KyvQuorinDRSDWrapper: the DRSD plug-in wrapper (algorithm 38), luma-histogram groups and covariance, with its parameters.
#pragma once

#include <cstdint>
#include <limits>

#include "KyvAlgExport.h"
#include "KyvAlgorithmWrapper.h"
#include "Kyv_Analysis_t.h"
#include "Kyv_QuorinDRSD_config_t.h"
#include "RefBase.h"

namespace kyv {

// Filled once by the owner from the configuration record.
class KyvQuorinDRSDInputParams : public RefBase {
public:
    uint16_t luxOutdoor = 0;        // from this lux on the outdoor set applies
    uint16_t colorTempOutdoor = 0;  // carried, not used
    Kyv_yhist_sd_params paramOutdoor;
    Kyv_yhist_sd_params paramIndoor;
};

// Nothing: the results go into the analysis record.
class KyvQuorinDRSDOutputParams : public RefBase {};

using KyvQuorinDRSDInterface = KyvAlgorithmInterface<KyvQuorinDRSDInputParams, KyvQuorinDRSDOutputParams>;

// Classifies the tonal shape of each analysed preview frame from the luma
// histogram that the frame-statistics plug-in wrote into the frame's analysis
// record (the y-histogram group), and measures how closely it matches the
// record's reference histogram (the y-histogram covariance); writes both into
// the record. Takes no image frames. Runs on the owner's foreground-analysis
// thread; the owner calls setAnalysisOutput, setLux (when it knows the lux)
// and process in sequence.
class KYV_ALG_EXPORT KyvQuorinDRSDWrapper
        : public KyvAlgorithmWrapper<KyvQuorinDRSDInputParams, KyvQuorinDRSDOutputParams> {
public:
    static const uint32_t algorithmID;
    static const char* const algorithmName;
    static const char* const algorithmVersion;
    static const char* const interfaceName;
    static const char* const interfaceVersion;

    KyvQuorinDRSDWrapper(KyvAlgWrapperParent* parent, sp<KyvQuorinDRSDInterface> interface);
    ~KyvQuorinDRSDWrapper() override;

    // Keeps the record that the next process reads and writes.
    void setAnalysisOutput(sp<Kyv_Analysis_t> analysis);
    // Keeps the lux for the next process. Until the first call the lux is
    // unknown (NaN), which selects the outdoor set.
    void setLux(float lux);

    Kyv_algStatus_t prepare() override;
    // 5 without a record or without input parameters, else 0. Invalid
    // statistics or a bin count outside 1..256 give group 7 and covariance -1.
    Kyv_algStatus_t process() override;
    virtual int32_t getMemRequired();

    // Best match (lags -5..+5, circular) of the two histograms' deviations
    // from the expected count per bin, normalised by their deviations: 1.0
    // for equal histograms, at most 1. -1 (with an error log) when either
    // histogram is flat, or for a bin count outside 1..256 or a null one.
    static float calcYhistCovariance(const int32_t* current, const int32_t* reference, int32_t binCount,
                                     int32_t width, int32_t height);
    // The group of a histogram of binCount bins under params, its sums
    // gathered in single precision. The limits are compared with the bin
    // indices as unsigned 32-bit numbers (a negative limit lies beyond every
    // bin, and the range after a limit of -1 starts at bin 0 again), and
    // every range of the pass stops at the last bin; a bin count outside
    // 1..256, a null histogram or an all-zero one give 7.
    static void calcYhistGroup(const int32_t* bins, const Kyv_yhist_sd_params& params, int32_t binCount,
                               Kyv_y_hist_t& group);

private:
    float mLux = std::numeric_limits<float>::quiet_NaN();
    sp<Kyv_Analysis_t> mAnalysis;
};

}  // namespace kyv
