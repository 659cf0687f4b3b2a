// KyvStateMachineBaseDepthRender: what every dual-camera depth capture adds to the state-machine base (calibration, focus point, depth and render items).
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "KyvRect.h"
#include "KyvStateMachineBase.h"
#include "Kyv_DepthParams_t.h"
#include "Kyv_StateMachine_config_t.h"

namespace kyv {

// Finds the depth adapter of the chain (depth map 11, else refocus image 15)
// and fills its own copy of the depth record from the collected frame pairs:
// the system calibration text, both cameras' scale/crop/rotation data and
// lens values, and the render's focus point. After the chain it turns the
// adapter's results into a "DDM:DepthMap" JPEG item and a "DDM:DepthRender"
// item for the host. The concrete state machines build the filters.
//
// Threads: preparation and processRequestFilters on the snapshot
// management thread, getAlgResults on the thread that ran the chain. The
// record is written before the chain starts and read by the adapter after,
// so it takes no lock.
class KyvStateMachineBaseDepthRender : public KyvStateMachineBase {
public:
    KyvStateMachineBaseDepthRender(uint32_t type, int32_t instance, KyvSequence* sequence, const char* name,
                                   const char* version, const AlgParamsList& algorithms);
    KyvStateMachineBaseDepthRender(uint32_t type, int32_t instance, KyvSequence* sequence, const char* name,
                                   const char* version);
    ~KyvStateMachineBaseDepthRender() override;

    int32_t processRequestFilters() override { return 0; }
    // Every depth capture sends its post-view frame.
    bool needPostViewFrame() override { return true; }
    // Every collected frame becomes a candidate for the depth filters; the
    // base's choice for any other filter.
    sp<KyvFrameData_t> frameSelection(const std::vector<sp<KyvFrameData_t>>& frames) override;
    // False without retries or filters, or once a filter collected and completed.
    bool bestEffortRequestRequired() override;
    // The concrete filters built anew, one attempt counted.
    void prepareBestEffortRequestFilters() override;
    // Frame count and timestamps of the reprocess requests of cameraId.
    void updateReprocessFilters(std::string cameraId, int32_t count, const std::list<int64_t>& timestamps) override;
    // Every added frame goes to a slave, which collects only when frames
    // may not be reused; setSlaveSm logs which.
    SlaveHandOver slaveHandOver() const override { return SlaveHandOver{true, false, depthTag()}; }
    // The depth-map and render items of the depth adapter (depth map 11,
    // inverted; refocus image 15, turned by its capture rotation when its
    // In parameters ask for it); nothing for any other adapter.
    void getAlgResults(const sp<KyvAlgConfigBase>& adapter) override;
    using KyvStateMachineBase::getAlgResults;

    // The calibration text, then (depth map only) the first frame pair whose
    // blobs and results read: reprocess data of both cameras and the six
    // lens values. False with one error line.
    virtual bool processSensorCalib(std::vector<sp<KyvFrameData_t>>& frames);
    // The focus point into the record, and a debug effect override.
    virtual bool configureRenderParameters(std::vector<sp<KyvFrameData_t>>& frames);
    // True when the record's cancel flag is set.
    virtual bool cancelDepth();
    // Binds the depth adapter's record; null without a depth adapter.
    virtual sp<KyvAlgConfigBase> setUpAlg();

    // The render's focus point (left, top) and the size it refers to (width,
    // height), inside the key frame: the frame's touch region, a recent touch
    // event, else the centre. False without configuration, dual cameras,
    // frames or a key-stream frame size.
    bool findFocusPoint(std::vector<sp<KyvFrameData_t>>& frames, Kyv_Rect_t& focus);
    // A touch event's point in a width x height frame: the touch frame's
    // centre laid on the frame's centre (a smaller touch frame moves the
    // point right, a larger one left), not yet clamped.
    static void touchPointInFrame(const Kyv_TEvent_t& event, int32_t width, int32_t height, int32_t& x,
                                  int32_t& y);
    // The refocus-image results turned by rotation degrees: at 90 and 270
    // the region's position and size and the focus point's coordinates swap
    // and the depth map is replaced by its turned luma; at 180 the focus y
    // becomes height - y; any other rotation changes nothing.
    static void rotateRefocusResults(int32_t rotation, sp<KyvPixelFrameData>& depthMap, Kyv_Rect_t& region,
                                     int32_t& focusX, int32_t& focusY, int32_t height);
    // The depth map (inverted when asked, in place) as a JPEG item that lends
    // its buffer id and timestamp from the first key-stream output.
    bool saveDepthMap(const sp<KyvPixelFrameData>& depthMap, const Kyv_Rect_t& goodRoi, bool invert);
    // The render item; the second key-stream output becomes the rendered one.
    bool saveDepthRender(const std::string& effectName, int intensity, int focusX, int focusY, int width,
                         int height);

    int32_t getDepthAlgorithmId() const { return mDepthAlgorithmId; }
    const std::shared_ptr<Kyv_DepthParams_t>& getDepthParams() const { return mDepthParams; }

protected:
    void setDepthAlgorithmId(int32_t id) { mDepthAlgorithmId = id; }
    // The concrete state machine's section ("depth-render" or "zsl-depth-render"),
    // as setUpFromSection took it; null before or without configuration.
    const Kyv_stateMachineSubConfigDepth_t* depthSection() const {
        const auto& section = getStateMachineConfig();
        return section && mDepthMember != nullptr ? &((*section).*mDepthMember) : nullptr;
    }
    // The concrete state machine's log tag, for the lines of the steps below
    // that it shares with the others.
    virtual const char* depthTag() const { return "KyvStateMachineBaseDepthRender"; }
    // The construction steps of both concrete state machines, from their
    // constructors: dual cameras, the section named by member kept and
    // applied with its background target and threshold and the parts asked
    // for (its "reuse-frame-enabled" decides the frame reuse), then the
    // family's retry limit: "request-filter-retries" of "zsl-depth-render",
    // logged under this class's tag.
    void setUpFromSection(Kyv_stateMachineSubConfigDepth_t Kyv_StateMachine_config_t::*member, uint32_t parts);
    // The same steps again with the member the last call named (the BS
    // variants repeat them after their base's construction).
    void setUpFromSection(uint32_t parts) { setUpFromSection(mDepthMember, parts); }
    // The last checks before the calibration and the focus point read the
    // frames: a dual-capable configuration with this machine's dual flag,
    // and at least one frame. False after one error line under tag naming
    // caller.
    bool dualFramesChosen(const KyvConfig& config, const std::vector<sp<KyvFrameData_t>>& frames, const char* caller,
                          const char* tag) const;
    // The shared processing of both concrete state machines: the base's
    // reading of the collected frames (a dual filter gives its first
    // request, any other all of them), frames this capture used already left
    // out when skipUsed.
    int32_t processDepthFrames(bool skipUsed);
    // A cancelled depth capture reads nothing (KYV_FAILED).
    int32_t collectionGuard() override;
    // Its own filter-count line; a used frame left out is logged whatever
    // the debug mask, without its camera.
    const char* collectionLine(CollectionFailure failure) const override {
        if (failure == CollectionFailure::FilterCount) return "%s: invalid depth and render filter request count: %zu";
        return KyvStateMachineBase::collectionLine(failure);
    }
    void logFrameLeftOut(const sp<KyvFrameData_t>& frame, const std::string& cameraId) const override;
    // The candidates' calibration and render parameters; KYV_FAILED (no
    // candidate) when either fails.
    int32_t framesSelected(const std::vector<sp<KyvFrameData_t>>& frames) override;
    // The shared preparation: the base's, the adapter bound (else
    // missingAdapterLine, KYV_FAILED), minimum inputs.
    int32_t prepareDepth(bool chromaPassThrough,
                         const char* missingAdapterLine = "%s: missing state machine configuration");
    // One reprocess filter per camera id when the section reprocesses.
    void prepareDepthReprocessFilters();

private:
    Kyv_stateMachineSubConfigDepth_t Kyv_StateMachine_config_t::*mDepthMember = nullptr;  // as setUpFromSection named it
    int32_t mDepthAlgorithmId = 0;
    std::shared_ptr<Kyv_DepthParams_t> mDepthParams;
};

}  // namespace kyv
