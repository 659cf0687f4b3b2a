// KyvZXingBarcodeWrapper: the barcode plug-in's wrapper (algorithm 34): one preview frame per run, turned a quarter more each run, decoded into the shared results.
#pragma once

#include <cstdint>
#include <memory>

#include "KyvAlgExport.h"
#include "KyvAlgorithmWrapperBase.h"
#include "Kyv_barcodeDecodeConfig_Zxing_t.h"
#include "Kyv_barcodeDecodeResults_Zxing_t.h"
#include "ZXingCPP.h"

namespace kyv {

// Driven by the background barcode adapter on the background-analysis thread:
// the adapter fills the input list with the newest preview frame, calls
// prepare, then process, and copies the results object afterwards. Run n
// (counted from 0) hands the decoder the luma plane turned by n mod 4 quarter
// turns clockwise, thresholded by the global histogram when n is a multiple
// of 3 and locally otherwise, so one orientation and one threshold are tried
// per run and the others on the following runs.
class KYV_ALG_EXPORT KyvZXingBarcodeWrapper : public KyvAlgorithmWrapperBase {
public:
    // The status of process when the decoder failed (its statuses -1 and -3
    // to -5), and of a process that has no prepared image.
    static constexpr Kyv_algStatus_t kDecoderFailed = KYV_ALG_INVALID_INPUT;
    static constexpr Kyv_algStatus_t kNotPrepared = KYV_ALG_FRAME_COUNT_MISMATCH;

    // config and results are shared with the adapter; either may be null
    // (see process). The readers follow "qrDecode" and "oneDDecode".
    KyvZXingBarcodeWrapper(KyvAlgWrapperParent* parent, uint32_t algorithmId, const char* name, const char* version,
                           std::shared_ptr<const Kyv_barcodeDecodeConfig_Zxing_t> config,
                           std::shared_ptr<Kyv_barcodeDecodeResults_Zxing_t> results);
    ~KyvZXingBarcodeWrapper() override;

    // 5 without an input frame, 2 when its planes cannot be mapped or its
    // size is not usable. Otherwise the luma plane, turned for this run,
    // becomes the decoder's image: 0. Only a prepare that answered 0 makes
    // the next process decode.
    Kyv_algStatus_t prepare() override;
    // With "enable" off (or no configuration): drops the input, 0, nothing
    // counted. Without results object: 1. Without an image from a successful
    // prepare since the last process: 5, nothing decoded (the decoder's image
    // would be an old frame). Otherwise decodes, counts the run and applies
    // the validity rule (appendResults): 0 when a barcode was decoded or none
    // was found, 2 when the decoder failed or no reader is switched on. The
    // input list is emptied in every case.
    Kyv_algStatus_t process() override;
    std::shared_ptr<KyvVendorData> getVendorData() override { return nullptr; }

    // The validity rule after a decode with the last run's status: a failure
    // clears the flag; a decode with an empty or "NONE" format clears it; a
    // decode with confidence above 50 sets it and takes the decoded frame's
    // timestamp; confidence 50 leaves the flag as it was.
    void appendResults(Kyv_barcodeDecodeResults_Zxing_t& results) const;

    uint32_t getFrameCount() const { return mFrameCount; }
    const ZXingCPP& getDecoder() const { return mDecoder; }

private:
    std::shared_ptr<const Kyv_barcodeDecodeConfig_Zxing_t> mConfig;
    std::shared_ptr<Kyv_barcodeDecodeResults_Zxing_t> mResults;
    uint32_t mFrameCount = 0;  // runs on an enabled configuration; wraps
    ZXingCPP mDecoder;
    bool mPrepared = false;      // the decoder holds the image of the current input
    int64_t mInputTimestamp = 0; // that input's timestamp
    int32_t mLastStatus = ZXingCPP::kNoReader;
};

}  // namespace kyv
