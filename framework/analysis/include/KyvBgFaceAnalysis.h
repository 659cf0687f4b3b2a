// KyvBgFaceAnalysis: the background face analysis (algorithm 36): offline faces of the newest face frame under the metadata faces' ids.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "KyvAnalysisAlgConfig.h"
#include "KyvFaceRecords.h"
#include "KyvFaceUtils.h"
#include "KyvFaceUtilsEngineIntf.h"
#include "Kyv_BG_FA_config_t.h"
#include "Kyv_OfflineFaceDetectResults_Vndr1_t.h"
#include "camera_face_t.h"

namespace kyv {

class KyvBgAnalysis;

// Run by the background analysis every schedulePeriodMs while smile auto
// capture is on (it starts disabled). Each run takes the newest frame of the
// history whose capture result holds faces, crops its preview frame around
// those faces (padded by a fifth, edges on multiples of 16), detects faces
// offline in the crop, gives each offline face the id of the nearest
// metadata face that chose it and hands the list to the face utilities
// (addPreviewFace). When nothing is found, the metadata faces go instead,
// their smile and blink values moved from the last offline faces towards the
// rest values. Each preview frame is analysed once (processed-event bit
// 0x80). Faces are mapped into the preview frame's own size.
//
// Threads: built, run and destroyed on the background-analysis thread; the
// last offline faces are touched only there. enable and disable from any
// thread.
class KyvBgFaceAnalysis
        : public KyvAnalysisAlgConfig<std::shared_ptr<const Kyv_BG_FA_config_t>,
                                      std::shared_ptr<Kyv_OfflineFaceDetectResults_Vndr1_t>> {
public:
    // Processed-event bit of a preview frame this analysis has taken.
    static constexpr uint32_t kBgFaceAnalysed = 0x80;

    // owner: the background analysis, borrowed for the adapter's life.
    KyvBgFaceAnalysis(KyvBgAnalysis* owner, std::shared_ptr<const Kyv_BG_FA_config_t> config);
    ~KyvBgFaceAnalysis() override;

    int32_t init() override;
    int32_t prepare() override;
    // KYV_OBJECT_MISSING without engine, configuration, frame history or camera
    // characteristics; KYV_FAILED for an invalid preview or sensor size,
    // missing metadata faces or crop region, an empty face rectangle or crop,
    // an unreadable maximum face count or a failed crop; 0 when no frame has
    // faces or the newest one was analysed already; otherwise the offline
    // detection's status.
    int32_t process() override;
    int32_t updateResults(bool /*failed*/) override { return KYV_OK; }
    int32_t copyResults(std::shared_ptr<KyvAlgResultsBase>& /*dst*/) override { return KYV_OK; }
    // schedulePeriodMs clamped to 0..300 (-1 without a configuration).
    int32_t getNextScheduledCall() override;
    std::shared_ptr<KyvVendorData> getVendorData() override { return nullptr; }
    bool logActive() override;

    // The steps of a run, public for their callers' tests.
    static void padAggregateFaceRectangle(Kyv_faceAggregateRect_t& rect, int32_t maxWidth, int32_t maxHeight,
                                          float fraction);
    static int32_t calcDownscaleFactor(int32_t height, int32_t width);
    static void reassignFaceIds(std::vector<camera_face_t>& offlineFaces,
                                const std::vector<camera_face_t>& metadataFaces);
    static void removeUnassignedFaces(std::vector<camera_face_t>& faces, const std::map<int32_t, int32_t>& assigned);
    // Moves the smile and blink values of metadataFaces from the last
    // offline faces of the same id towards the rest values.
    void generateSmoothFaceData(std::vector<camera_face_t>& metadataFaces) const;

    // The background-analysis thread. The faces of the last successful
    // detection (empty before the first).
    KyvFaceList getLastOfflineFaces() const { return mLastOfflineFaces; }
    // The owning background analysis (borrowed; null in a stand-alone run).
    KyvBgAnalysis* getAnalysis() const { return mAnalysis; }

protected:
    // What a run needs of the engine: its face view (configuration, frame
    // history, preview size) and its face utilities.
    struct EngineView {
        KyvFaceUtilsEngineIntf* engine = nullptr;  // borrowed for the run
        std::shared_ptr<KyvFaceUtils> faceUtils;
    };
    virtual EngineView engineView();

private:
    KyvBgAnalysis* const mAnalysis;  // borrowed
    KyvFaceList mLastOfflineFaces;   // the background-analysis thread only
};

}  // namespace kyv
