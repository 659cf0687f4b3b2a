// Kyv_sceneClassifier_config_t: reading of "scene-classifer", the HDR capability and the zoom test.
#include "Kyv_sceneClassifier_config_t.h"

#include <rapidjson/document.h>

#define LOG_TAG "KyvSceneClassifierConfig"
#include "KyvCapabilities.h"
#include "KyvJsonUtils.h"
#include "KyvLog.h"

namespace kyv {
Kyv_sceneClassifier_config_t::~Kyv_sceneClassifier_config_t() = default;

// An empty pointer has two meanings here: the classifier is disabled, or the node could not be
// read. Only the log tells them apart.
std::shared_ptr<Kyv_sceneClassifier_config_t> Kyv_sceneClassifier_config_t::parseJson(const rapidjson::Value& value,
                                                                                      int32_t sensorIndex) {
    auto record = std::make_shared<Kyv_sceneClassifier_config_t>();
    if (!value.IsObject()) {
        KYV_LOGE("%s: Object type expected but not found", __func__);
        return nullptr;
    }
    // Builds a reader per key, bound to the node passed in, so the same helper serves the top
    // level and both nested sections.
    auto read = [sensorIndex](const rapidjson::Value& node, const char* key, auto& out) {
        KyvJsonKeyReader reader(node, sensorIndex, "parseJson");
        return reader.read(key, out);
    };
    bool ok = read(value, "enable", record->enable);
    // A cleanly read false ends the parse before the other keys are needed. If "enable" itself
    // failed, ok is false and the parse goes on towards a failure.
    if (ok && !record->enable) return nullptr;
    // The &= operator does not short-circuit, so each following key is still read after one has
    // failed, and ok stays false from the first failure on.
    ok &= read(value, "valid-frame-num", record->validFrameNum);
    ok &= read(value, "lowlight-level-in", record->luxThresholdin);
    ok &= read(value, "lowlight-level-out", record->luxThresholdout);
    ok &= read(value, "display-flash-level", record->displayFlashLevel);
    ok &= read(value, "face-detect-frame-num", record->faceDetectFrameNum);
    ok &= read(value, "scene-mode-override", record->sceneModeOverride);
    ok &= read(value, "flat-scene-threshold", record->flatSceneThreshold);
    ok &= read(value, "display-flash-override-ll", record->displayFlashOverrideLL);

    auto fail = [] {
        KYV_LOGE("%s: Failed to fully parse scene classifier JSON node", "parseJson");
        return nullptr;
    };

    const auto hdr = value.FindMember("hdr");
    if (hdr == value.MemberEnd()) {
        // An earlier failed key takes precedence over the missing section in the log.
        if (!ok) return fail();
        KYV_LOGE("%s: Object type expected but not found: hdr", __func__);
        return nullptr;
    }
    // A member that is present but not an object is passed over without touching ok, which leaves
    // the thresholds at their defaults.
    if (hdr->value.IsObject()) {
        HdrThreshold_t& t = record->sceneHDRThreshold;
        // With an earlier failure ok is already false, so a disabled section does not return the
        // record below; the parse continues and is refused in the super-resolution part.
        ok &= read(hdr->value, "enable", t.enable);
        // Without HDR detection the super-resolution settings are not read.
        if (ok && !t.enable) return record;
        ok &= read(hdr->value, "outdoor-lux-level", t.outdoorLuxLevel);
        ok &= read(hdr->value, "min-lux-level", t.minLuxLevel);
        ok &= read(hdr->value, "hist-group", t.histGroup);
        ok &= read(hdr->value, "yhist-covariance", t.yhistCovariance);
    }

    const auto sr = value.FindMember("super-resolution");
    if (sr == value.MemberEnd()) {
        if (!ok) return fail();
        KYV_LOGE("%s: Object type expected but not found: super-resolution", __func__);
        return nullptr;
    }
    if (sr->value.IsObject()) {
        SuperResolution_t& s = record->superResolution;
        ok &= read(sr->value, "enable", s.enable);
        // Tested before the switch, so that a failure from any earlier key refuses the record even
        // when super resolution is disabled.
        if (!ok) return fail();
        if (!s.enable) return record;
        // The zoom ranges are optional: an absent key keeps the default list, while a present but
        // unreadable one refuses the record.
        if (KyvJsonUtils::checkExists(sr->value, "triggered-zoom-ranges") &&
            !read(sr->value, "triggered-zoom-ranges", s.zoomRanges)) {
            return fail();
        }
    } else if (!ok) {
        return fail();
    }
    // The mask is loaded once so that both bits are tested on the same value. The early returns
    // for a disabled HDR or super-resolution section skip this dump.
    const uint32_t mask = gKyvLogDD.load();
    if ((mask & KYV_LOGDD_CLASSIFIER_DUMP) != 0 && (mask & KYV_LOGDD_CONFIG_DUMP) != 0) record->DEBUG_logInfo();
    return record;
}

void Kyv_sceneClassifier_config_t::DEBUG_logInfo() const {
    KYV_LOGDD(KYV_LOGDD_CLASSIFIER_DUMP,
              "%s: enable: %d,validFrameNum: %d,luxThresholdin: %f,luxThresholdout: %f,"
              "sceneHDRThreshold.outdoorLuxLevel: %f,sceneHDRThreshold.minLuxLevel: %f,"
              "sceneHDRThreshold.histGroup: %d,sceneHDRThreshold.yhistCovariance: %f",
              __func__, enable ? 1 : 0, validFrameNum, luxThresholdin, luxThresholdout,
              sceneHDRThreshold.outdoorLuxLevel, sceneHDRThreshold.minLuxLevel, sceneHDRThreshold.histGroup,
              sceneHDRThreshold.yhistCovariance);
}

// Puts mode 2 in front of the HDR modes already listed, in a new vector, so holders of the
// previous one see no change. A list of {0, 1} becomes {2, 0, 1}; calling this twice adds the 2
// twice.
void Kyv_sceneClassifier_config_t::setCapabilities(std::shared_ptr<KyvCapabilities>& capabilities) const {
    if (!capabilities || !sceneHDRThreshold.enable) return;
    // The parentheses mean one element of value 2, not the two elements 1 and 2.
    auto modes = std::make_shared<std::vector<int32_t>>(1, 2);
    if (auto previous = capabilities->getIntArrCaps(KYV_CAPS_HDR)) {
        modes->insert(modes->end(), previous->begin(), previous->end());
    }
    capabilities->setIntArrCaps(KYV_CAPS_HDR, modes);
}

// Both ends of a range count as inside, and a negative max means no upper limit. With the ranges
// {2, 4} and {8, -1}, 4 is inside, 5 is not and 20 is. An empty list gives false. The enable
// switch is not consulted here.
bool Kyv_sceneClassifier_config_t::isInSRRange(float zoomRatio) const {
    for (const auto& [min, max] : superResolution.zoomRanges) {
        if (zoomRatio >= min && (max < 0.0f || zoomRatio <= max)) return true;
    }
    return false;
}

}  // namespace kyv
