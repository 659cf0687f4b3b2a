// KyvSuperResolutionInParams, KyvSuperResolutionOutParams: JSON form and debug lines.
#include "KyvSuperResolutionParams.h"

#include <map>
#include <string>

#include <rapidjson/document.h>

#include "KyvDebugGlobals.h"
#include "KyvJsonUtils.h"
#include "KyvStatus.h"

// Carries the super-resolution input parameters to and from JSON under one set of member names,
// and prints input and output parameters as debug lines. The score map travels as an array of
// [timestamp, score] pairs, and the other fields as plain members. A name changed in serialize has
// to change in deSerialize too, or the value no longer survives the round trip. Both debug methods
// stay silent unless the flag at kDebugFlag is on.
#define LOG_TAG "KyvAlgSuperResolutionConfig"
#include "KyvLog.h"

namespace kyv {

namespace {

// Debug flag of the super-resolution adapter and its parameter objects.
constexpr int kDebugFlag = 21;

}  // namespace

int32_t KyvSuperResolutionInParams::serialize(Allocator& allocator, rapidjson::Value& value) const {
    using rapidjson::StringRef;
    // A null map and an empty one both become an empty array, so a reader of the JSON can't tell
    // them apart.
    rapidjson::Value scores(rapidjson::kArrayType);
    if (mSharpnessScoreMap) {
        for (const auto& [timestamp, score] : *mSharpnessScoreMap) {
            // A score of 0.5 at timestamp 1001 becomes [1001, 0.5]; pairs keep the timestamp a
            // number, which a JSON object key could not be.
            rapidjson::Value pair(rapidjson::kArrayType);
            pair.PushBack(static_cast<int64_t>(timestamp), allocator);
            pair.PushBack(score, allocator);
            scores.PushBack(pair, allocator);
        }
    }
    // StringRef keeps only the pointer, which is fine for literals. AddMember moves scores into
    // value, leaving it null, and value must already be a JSON object.
    value.AddMember(StringRef("mSharpnessScoreMap"), scores, allocator);
    value.AddMember(StringRef("mFrameDump"), mFrameDump, allocator);
    value.AddMember(StringRef("mMinMergeFrames"), mMinMergeFrames, allocator);
    value.AddMember(StringRef("mWorkingThreads"), mWorkingThreads, allocator);
    value.AddMember(StringRef("mDoUnsharpFactor"), static_cast<double>(mDoUnsharpFactor), allocator);
    value.AddMember(StringRef("mZoomRatio"), static_cast<double>(mZoomRatio), allocator);
    value.AddMember(StringRef("mIso"), mIso, allocator);
    value.AddMember(StringRef("mExpTime"), static_cast<int64_t>(mExpTime), allocator);
    value.AddMember(StringRef("mCenterX"), mCenterX, allocator);
    value.AddMember(StringRef("mCenterY"), mCenterY, allocator);
    return KYV_OK;
}

int32_t KyvSuperResolutionInParams::deSerialize(const rapidjson::Value& value) {
    // A new map replaces the old one, so another holder of the previous map doesn't see it change,
    // and the pointer is non-null even when the read fails.
    mSharpnessScoreMap = std::make_shared<ScoreMap>();
    KyvJsonKeyReader reader(value, -1);
    std::map<int64_t, double> scores;
    if (reader.read("mSharpnessScoreMap", scores)) mSharpnessScoreMap->insert(scores.begin(), scores.end());
    reader.read("mFrameDump", mFrameDump);
    reader.read("mMinMergeFrames", mMinMergeFrames);
    reader.read("mWorkingThreads", mWorkingThreads);
    reader.read("mDoUnsharpFactor", mDoUnsharpFactor);
    reader.read("mZoomRatio", mZoomRatio);
    reader.read("mIso", mIso);
    reader.read("mExpTime", mExpTime);
    reader.read("mCenterX", mCenterX);
    reader.read("mCenterY", mCenterY);
    // The result is checked once after all reads, so one failure doesn't skip the later keys; on
    // KYV_CONFIG_FAILURE the object may already hold some new values.
    if (!reader.ok()) {
        KYV_LOGE("%s: Unable to successfully parse json", __func__);
        return KYV_CONFIG_FAILURE;
    }
    return KYV_OK;
}

void KyvSuperResolutionInParams::DEBUG_logInfo() const {
    // Leaving early also avoids building the map text, which grows with the number of scored
    // frames.
    if (!kyvAlgorithmDebugEnabled(kDebugFlag)) return;
    std::string map = "{ ";
    if (mSharpnessScoreMap) {
        for (const auto& [timestamp, score] : *mSharpnessScoreMap) {
            map += "[" + std::to_string(timestamp) + ", " + std::to_string(score) + "] ";
        }
    }
    map += "}";
    KYV_LOGD("%s: KyvSuperResolutionInParams: mFrameDump=%d, mMinMergeFrames=%d, mWorkingThreads=%d, "
             "mDoUnsharpFactor=%.2f, mZoomRatio=%.2f, mIso=%d, mExpTime=%ld mCenterX=%d, mCenterY=%d, "
             "mSharpnessScoreMap=%s",
             "DEBUG_logInfo", mFrameDump ? 1 : 0, mMinMergeFrames, mWorkingThreads,
             static_cast<double>(mDoUnsharpFactor), static_cast<double>(mZoomRatio), mIso,
             static_cast<long>(mExpTime), mCenterX, mCenterY, map.c_str());
}

void KyvSuperResolutionOutParams::DEBUG_logInfo() const {
    if (!kyvAlgorithmDebugEnabled(kDebugFlag)) return;
    KYV_LOGD("%s: KyvSuperResolutionOutParams: status=%d", "DEBUG_logInfo", status);
}

}  // namespace kyv
