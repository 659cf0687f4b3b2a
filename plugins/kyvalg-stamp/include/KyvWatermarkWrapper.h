// KyvWatermarkWrapper: the watermark plug-in wrapper (algorithm 21): copies every input into its output and stamps the outputs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "KyvAlgExport.h"
#include "KyvAlgorithmWrapper.h"
#include "KyvWatermarkParams.h"
#include "RefBase.h"

namespace kyv {

class KyvProfiler;

using KyvWatermarkInterface = KyvAlgorithmInterface<KyvWatermarkInParams, KyvWatermarkOutParams>;

// Copies input frame i into output frame i for every pair, then, when the
// In parameters switch the watermark on, stamps every output frame through
// the base library (left-to-right or right-to-left layout). The file, sizes
// and camera id may come from a job description: the file must lie inside
// the watermark directory the owner names (setWatermarkDirectory), and the
// sizes must be those of a picture. Runs on the owner's thread (snapshot
// processing or a background job); cancellation is polled at the start of
// each phase.
class KYV_ALG_EXPORT KyvWatermarkWrapper
        : public KyvAlgorithmWrapper<KyvWatermarkInParams, KyvWatermarkOutParams> {
public:
    static const uint32_t algorithmID;
    static const char* const algorithmName;
    static const char* const algorithmVersion;
    static const char* const interfaceName;
    static const char* const interfaceVersion;

    // Largest watermark file read.
    static constexpr size_t kMaxWatermarkFileBytes = 16u << 20;

    KyvWatermarkWrapper(KyvAlgWrapperParent* parent, sp<KyvWatermarkInterface> interface);
    ~KyvWatermarkWrapper() override;

    // The owner's thread, before process. The directory watermark files are
    // taken from (from the configuration or the host); without one every
    // stamp is refused.
    void setWatermarkDirectory(const std::string& directory);

    // 0; 3 when cancelled; 5 without input or output frame.
    Kyv_algStatus_t prepare() override;
    // 0 (Out valid, status 0), also when a stamp failed (the output is the
    // unstamped copy); 3 cancelled; 5 for unequal frame lists
    // or a missing first frame; 1 without In or Out parameters; 7 (a
    // warning: Out valid false, status 7) when a copy failed.
    Kyv_algStatus_t process() override;
    virtual int32_t getMemRequired();

private:
    sp<KyvWatermarkInterface> mWatermarkInterface;
    std::unique_ptr<KyvProfiler> mProfiler;
    std::string mWatermarkDirectory;
};

}  // namespace kyv
