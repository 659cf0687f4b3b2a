// KyvSceneEngineIntf: what the scene classifier, its attributes and the scene properties ask of the engine.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "KyvAlgorithmIds.h"
#include "KyvCallbackEngineIntf.h"
#include "StrongPointer.h"

namespace kyv {

class KyvAlgResultsBase;
class KyvAnalysisDataReader;
class KyvConfig;
class KyvFrameData;
class KyvFrameHist;
class KyvSceneProperties;

// Implemented by the engine and by test fakes. Any thread; each getter
// answers what exists now (a reference the caller may keep), empty when the
// component is missing.
class KyvSceneEngineIntf : public virtual KyvCallbackEngineIntf {
public:
    ~KyvSceneEngineIntf() override = default;

    virtual std::shared_ptr<KyvConfig> getConfig() const = 0;
    virtual std::shared_ptr<KyvFrameHist> getFrameHist() = 0;
    virtual std::shared_ptr<KyvSceneProperties> getSceneProperties() = 0;
    // The background analysis' stored result of an algorithm; empty without
    // background analysis or result.
    virtual std::shared_ptr<KyvAlgResultsBase> getBgAlgResult(Kyv_algorithms_e id) = 0;
    // Whether the background-analysis thread exists now.
    virtual bool hasBgAnalysis() { return true; }
    // Runs reader on that stored result while no run copies into it, so the
    // reader sees whole values and its writes stay in the store; false (the
    // reader not called) without background analysis or result. The base
    // form has no store lock to take and reads getBgAlgResult's object.
    virtual bool readBgAlgResult(Kyv_algorithms_e id, const std::function<void(KyvAlgResultsBase&)>& reader) {
        const std::shared_ptr<KyvAlgResultsBase> result = getBgAlgResult(id);
        if (!result) return false;
        if (reader) reader(*result);
        return true;
    }
    // Inserts a long-term statistics node made from the record; false when
    // there is no queue.
    virtual bool insertLtStatsNode(const std::string& keyCameraId, const sp<KyvFrameData>& frame) = 0;
    // The data collector's motion records; null without a collector.
    virtual KyvAnalysisDataReader* getAnalysisDataReader() { return nullptr; }
};

}  // namespace kyv
