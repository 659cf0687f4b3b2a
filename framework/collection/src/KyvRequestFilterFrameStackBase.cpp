// KyvRequestFilterFrameStackBase: the frame count and tuning row by lux, and the base's simple match.
#include "KyvRequestFilterFrameStackBase.h"

#include <cmath>

#include "KyvConfig.h"
#include "KyvInstanceIdentifierBase.h"
#include "KyvSaturatedMath.h"
#include "KyvSequenceParams.h"
#include "KyvStateMachineFrameStackBase.h"
#include "KyvStatus.h"
#include "Kyv_DISConfig_Vndr2_t.h"

// Adjusts a frame-stacking request to the brightness of the scene once a frame has matched it.
// matchFilterSignature does a simple match on the capture result and, until a tuning row has been
// found, calls updateRequestConfig with that frame. There the lux value picks a row of the
// stabiliser's tables, which sets the request's frame count, and the selection is passed to the
// owning state machine. mRequestConfigUpdated ends the search after the first row found, so later
// frames do not change the count again.
#define LOG_TAG "KyvRequestFilterFrameStack"
#include "KyvLog.h"

namespace kyv {

namespace {

// The stabiliser record of the owner's feature: the last algorithm 2 record
// among the job's capture actions of that feature; null without one.
std::shared_ptr<const Kyv_DISConfig_Vndr2_t> findStabiliserParameters(const KyvStateMachineBase& owner,
                                                                      const char* caller) {
    Kyv_sequenceParams_t params;
    if (!owner.getSeqParams(params) || params.sceneModeParams.actions.empty()) {
        KYV_LOGE("%s: missing parameters for photosolid", caller);
        return nullptr;
    }
    // The feature type comes from the instance identifier when there is one and from the state
    // machine itself otherwise.
    const auto identifier = owner.getInstanceIdentifier();
    const int32_t type = identifier ? identifier->getType() : owner.getType();
    std::shared_ptr<const Kyv_DISConfig_Vndr2_t> found;
    for (const Kyv_state_machine_def_t& def : params.sceneModeParams.actions) {
        if (static_cast<int32_t>(def.feature) != type) continue;
        for (const auto& param : def.algParams) {
            if (param == nullptr || param->algorithmId != KYV_ALGO_PHOTO_SOLID) continue;
            // A record with the right algorithm id but another class is passed over and an earlier
            // find is kept. The shared pointer keeps the chosen record alive after the local
            // params are gone.
            if (auto record = std::dynamic_pointer_cast<const Kyv_DISConfig_Vndr2_t>(param)) found = record;
        }
    }
    if (!found) KYV_LOGE("%s: missing parameters for photosolid", caller);
    return found;
}

// Bound of a row: the value truncated toward zero; a lower bound of -1 is 0.
// The document's lux may lie beyond int64: held at its limit.
int64_t rowBound(float value) {
    return kyvInt64FromDouble(value);
}


}  // namespace

KyvRequestFilterFrameStackBase::KyvRequestFilterFrameStackBase(KyvStateMachineBase* stateMachine,
                                                               std::shared_ptr<KyvConfig> config, uint32_t filterId)
    : KyvRequestFilterBase(stateMachine, std::move(config), filterId) {
    setSkipPattern(KYV_SKIP_PATTERN_NO_SKIP);
}

// Succeeds without queueing a request.
int32_t KyvRequestFilterFrameStackBase::constructRequest() {
    return KYV_OK;
}

// Without a configuration the answer is the strict one, to reject tagged frames, the same as in
// ZSL stream mode.
bool KyvRequestFilterFrameStackBase::rejectTaggedFrames() const {
    const std::shared_ptr<KyvConfig>& config = getConfig();
    return !config || config->isZSLStreamMode();
}

bool KyvRequestFilterFrameStackBase::matchFilterSignature(const sp<Kyv_request_t>& request,
                                                          const sp<KyvFrameData>& frame) {
    if (request == nullptr || frame == nullptr || frame->getData() == nullptr) return false;
    const auto result = frame->getData()->getCaptureResult(request->cameraId);
    if (!matchSimpleRequest(request, result.get(), rejectTaggedFrames())) return false;
    // The outcome of the update does not affect the match. If the frame had no lux or no row
    // fitted, the next matching frame tries again.
    if (!mRequestConfigUpdated) updateRequestConfig(request, frame);
    return true;
}

// Needs a capture result with a lux value and an owning state machine; without them the request
// keeps its count. A missing stabiliser record returns early, before the state machine is given a
// selection.
void KyvRequestFilterFrameStackBase::updateRequestConfig(const sp<Kyv_request_t>& request,
                                                         const sp<KyvFrameData>& frame) {
    static const char* const kOperation = "updateRequestConfig";
    if (request == nullptr) return;
    const int32_t configured = request->numFrame;
    float lux = 0.0f;
    const auto result = frame != nullptr && frame->getData() != nullptr
                                ? frame->getData()->getCaptureResult(request->cameraId)
                                : nullptr;
    KyvStateMachineBase* owner = getStateMachine();
    if (result && result->getLux(lux) && owner != nullptr) {
        const std::shared_ptr<const Kyv_DISConfig_Vndr2_t> dis = findStabiliserParameters(*owner, kOperation);
        if (!dis) return;
        const Kyv_DISConfig_Dynamic_t& first = dis->dynamicParams[0][0];
        // The starting selection is row 0 of table 0 with that row's own indices. It is what the
        // state machine receives when neither search below finds a row.
        Kyv_dynamicRowSelection_t selection{0, 0, static_cast<uint8_t>(first.overrideExtAlgorithmASFIdx),
                                            static_cast<uint8_t>(first.overrideExtAlgorithmWNRIdx), lux};
        Kyv_dynamicRowSelection_t chosen{0, 0, 1, 1, lux};
        int32_t frames = request->numFrame;
        // The record's own selection comes first. It works on separate copies, so nothing it wrote
        // is used unless it reports success.
        if (Kyv_DISConfig_Vndr2_t::selectRequestRow(dis, chosen, frames, lux)) {
            request->numFrame = frames;
            selection = chosen;
            mRequestConfigUpdated = true;
        } else {
            // The fallback takes the first enabled row whose range holds the lux, lower bound
            // included and upper bound excluded. With luxOut 10.9 and luxIn 50.9 the range is 10
            // up to but not including 50. The flag in the outer condition is needed because the
            // break leaves just the inner loop.
            for (size_t t = 0; t < Kyv_DISConfig_Vndr2_t::KYV_DIS_TABLE_COUNT && !mRequestConfigUpdated; ++t) {
                for (size_t r = 0; r < Kyv_DISConfig_Vndr2_t::KYV_DIS_ROW_COUNT; ++r) {
                    const Kyv_DISConfig_Dynamic_t& row = dis->dynamicParams[t][r];
                    const int64_t upper = rowBound(row.luxIn);
                    int64_t lower = rowBound(row.luxOut);
                    if (lower == -1) lower = 0;
                    if (!row.enable || static_cast<double>(lux) < static_cast<double>(lower) ||
                        static_cast<double>(lux) >= static_cast<double>(upper)) {
                        continue;
                    }
                    const int32_t rowFrames = static_cast<int32_t>(static_cast<uint16_t>(row.numFrames));
                    // A row can lower the configured count but not raise it: with 8 configured, a
                    // row of 5 gives 5 and a row of 12 gives 8.
                    request->numFrame = configured < rowFrames ? configured : rowFrames;
                    selection = {static_cast<uint8_t>(t), static_cast<uint8_t>(r),
                                 static_cast<uint8_t>(row.overrideExtAlgorithmASFIdx),
                                 static_cast<uint8_t>(row.overrideExtAlgorithmWNRIdx), lux};
                    mRequestConfigUpdated = true;
                    break;
                }
            }
        }
        if (auto* stack = dynamic_cast<KyvStateMachineFrameStackBase*>(owner)) stack->setFrameStackingParams(selection);
        KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: luxStd for low light framestack is : %f", kOperation,
                  static_cast<double>(lux));
    }
    KYV_LOGDD(KYV_LOGDD_REQUEST_FILTER, "%s: update Request number of frames from %d to %d", kOperation, configured,
              request->numFrame);
}

}  // namespace kyv
