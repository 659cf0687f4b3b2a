// KyvBestShotWrapper: the best-shot plug-in's wrapper (algorithm 10), which picks the best-scored frame of a burst.
#pragma once

#include <cstdint>
#include <vector>

#include "BestShotScore.h"
#include "KyvAlgExport.h"
#include "KyvAlgorithmWrapper.h"
#include "KyvBestShotParams.h"

namespace kyv {

using KyvBestShotInterface = KyvAlgorithmInterface<KyvBestShotInputParams, KyvBestShotOutputParams>;

// Ranks the candidates of a burst by the scores their frame records carry
// (the analysis results), compares the winner with the reference frame the
// adapter names in the In parameters, and copies the winner into the first
// output frame, or declines when the reference is as good. The best-shot
// adapter makes it and calls, on its snapshot-process thread: the frame lists
// (input frames and, index by index beside them, their records; the output
// frame), prepare, process; then it reads the output frame records. Only the
// records' identity and analysis fields are read.
class KYV_ALG_EXPORT KyvBestShotWrapper : public KyvAlgorithmWrapper<KyvBestShotInputParams, KyvBestShotOutputParams> {
public:
    static const uint32_t algorithmID;
    static const char* const algorithmName;
    static const char* const algorithmVersion;
    static constexpr int32_t kDebugIndex = 14;
    // The best frame must score this much more than the reference to win.
    static constexpr float kReferenceMargin = 15.0f;

    // Takes the minimum input and output counts from the record's
    // "min-input-frames" and "output-frames".
    KyvBestShotWrapper(KyvAlgWrapperParent* parent, sp<KyvBestShotInterface> interface);
    ~KyvBestShotWrapper() override;

    // 3 when cancelled; 5 without inputs, with fewer than the minimum and no
    // pass-through, or when inputs and records differ in number; else 0.
    Kyv_algStatus_t prepare() override;
    // 3 when cancelled; 5 for the counts of prepare, without any scored
    // record, or without the reference among the scored records; when the
    // reference is as good: 3 without pass-through, 8 with it (the output
    // holding the best frame); 6 when there is no output frame to copy into;
    // 0 when the best frame was copied, 3 when no input frame carries its
    // timestamp.
    Kyv_algStatus_t process() override;

    // Appends one record per frame record (frameIdx its index in frames;
    // null records and records without analysis results skipped, each with
    // a line) and sorts the list, best first (BestShotScore::isRankedBefore,
    // stable).
    void getInputFrameScore(const std::vector<sp<KyvFrameData_t>>& frames, std::vector<BestShotScore>& scores);

private:
    // Whether the input count allows a run; logs the error otherwise.
    bool checkInputCount(const char* caller) const;

    sp<KyvBestShotInterface> mBestShotInterface;
};

}  // namespace kyv
