// KyvCallbackBase and its kinds: JSON callbacks that carry preview-time results to the host.
#pragma once

#include <cstdint>
#include <string>

#include "KyvModelIds.h"
#include "KyvModes.h"
#include "KyvSceneIndex.h"

namespace kyv {

class KyvCallbackEngineIntf;
struct Kyv_Model_Results_t;

enum Kyv_callback_e : int32_t {
    KYV_CALLBACK_BEST_SHOT_VIDEO_TRIGGER = 1,
    KYV_CALLBACK_REAL_TIME_DEPTH_STATUS = 2,
    KYV_CALLBACK_MODEL_RESULTS = 3,
    KYV_CALLBACK_MODEL_LOAD_COMPLETE = 4,
    KYV_CALLBACK_AUTO_CAPTURE = 5,
    KYV_CALLBACK_AI_SCENE = 6,
};

// "BEST_SHOT_VIDEO_TRIGGER" ... "AI_SCENE"; "UNDEFINED" for another value.
const char* toString(const Kyv_callback_e& kind);
// "INCEPTION", "SSDMOBILENET", "HANDSSSD", "GESTURE_MV1"; "UNKNOWN" otherwise.
const char* modelName(Kyv_Model_e model);
// "FOOD" ... "BLUE_SKY"; "NONE" for 0 and any unknown value.
const char* sceneName(KyvSceneIndex_e scene);

// One callback: the constructor of a kind writes its data member, post wraps
// it as {"type":NAME,"data":{...}} (compact JSON, strings escaped, non-finite
// numbers as 0) and hands it to the host. A callback object lives on the
// producing thread for one post; nothing is queued or retried. post holds no
// engine lock while the host runs.
class KyvCallbackBase {
public:
    virtual ~KyvCallbackBase() = default;
    KyvCallbackBase(const KyvCallbackBase&) = delete;
    KyvCallbackBase& operator=(const KyvCallbackBase&) = delete;

    // 0 when handed to the host; 8 without engine or host.
    int post();
    // The envelope post sends.
    std::string toJson() const;
    const std::string& getData() const { return mData; }

protected:
    KyvCallbackBase() = default;
    void init(KyvCallbackEngineIntf* engine, Kyv_callback_e kind);
    // Appends one member (a key and a complete JSON value) to the data object.
    void appendMember(const std::string& key, const std::string& jsonValue);

private:
    KyvCallbackEngineIntf* mEngine = nullptr;  // not owned, may be null
    Kyv_callback_e mKind = static_cast<Kyv_callback_e>(0);
    bool mFirstMember = true;
    std::string mData;  // members of "data" without braces
};

class KyvCallbackBestShotVideo : public KyvCallbackBase {
public:
    KyvCallbackBestShotVideo(KyvCallbackEngineIntf* engine, int64_t videoStartTs, int64_t videoStopTs,
                             int32_t jobId);
};

// status: the depth plug-ins' real-time status (0 scene valid, 1 lens
// covered, 2 too dark, 3..5 subject verdicts, 7 no valid subject).
class KyvCallbackRTDepth : public KyvCallbackBase {
public:
    KyvCallbackRTDepth(KyvCallbackEngineIntf* engine, int32_t status);
};

// The results of one model run: model name, version, status, timestamp and
// one object per entry ("label", "score", "bounding-valid" as the text
// "true"/"false", "bounding" [left, top, right, bottom] as stored).
class KyvCallbackModelResults : public KyvCallbackBase {
public:
    KyvCallbackModelResults(KyvCallbackEngineIntf* engine, const Kyv_Model_Results_t& results);
};

class KyvCallbackModelLoadComplete : public KyvCallbackBase {
public:
    KyvCallbackModelLoadComplete(KyvCallbackEngineIntf* engine, Kyv_Model_e model, const std::string& version,
                                 int32_t status);
};

// action: the auto-capture action code, written unsigned.
class KyvCallbackAutoCapture : public KyvCallbackBase {
public:
    KyvCallbackAutoCapture(KyvCallbackEngineIntf* engine, Kyv_autoCaptureType_e type, uint32_t action,
                           int64_t refTimestampNs);
};

class KyvCallbackAIScene : public KyvCallbackBase {
public:
    KyvCallbackAIScene(KyvCallbackEngineIntf* engine, KyvSceneIndex_e scene, int64_t refTimestampNs);
};

}  // namespace kyv
