// KyvEvents: the JPEG, depth-map, debug and touch-region events.
#include "KyvEvents.h"

#include <cinttypes>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <rapidjson/document.h>

#include "KyvConfig.h"
#include "KyvDebugGlobals.h"
#include "Kyv_BSDepthEffectConfig_t.h"
#include "Kyv_DepthParams_t.h"
#include "KyvEventsEngineIntf.h"
#include "KyvEventsValues.h"
#include "Kyv_Jpeg_config_t.h"
#include "Kyv_TEvent_t.h"

// Applies app events that arrive as parsed JSON values: depth settings, JPEG settings, debug masks
// and touch regions. A handler first checks the kind of the JSON value, then reads its required
// members into locals, and only after that reaches for the engine, so a malformed event is logged
// and changes nothing. The settings and debug handlers write to the config that the engine returns
// and do nothing when there is none. The touch handlers need no config: they pass a Kyv_TEvent_t,
// or no event at all, to the engine's touch-region calls.
#define LOG_TAG "KyvEvents"
#include "KyvLog.h"

namespace kyv {

using events::member;
using events::readBool;
using events::readOrLog;

namespace {

// The longest side a picture size of the app may give: past any sensor's,
// and the refined picture of a background shot is made at the JPEG size.
constexpr int32_t kLongestPictureSide = 16384;

// Makes a crop that covers a whole picture. right and bottom equal the sizes, so they lie one past
// the last pixel: 4000 x 3000 gives right 4000 and bottom 3000. left and top are not written here
// and rest on the initial values of Kyv_Rect_t.
Kyv_Rect_t fullRect(int32_t width, int32_t height) {
    Kyv_Rect_t rect;
    rect.width = width;
    rect.height = height;
    rect.right = width;
    rect.bottom = height;
    return rect;
}

}  // namespace

// Both integers are required, the two booleans further down are optional. With overrideAppSettings
// set, the depth parameters keep their values, yet the bokeh cancel flag still follows the app.
void KyvEvents::handleConfigDDM(KyvEvents& events, const rapidjson::Value& value) {
    if (!value.IsObject()) {
        KYV_LOGE("%s: Application event received with wrong data type", __func__);
        return;
    }
    int32_t effects = 0, intensity = 0;
    // The test stops at the first bad member, so one event logs at most one missing name.
    if (!readOrLog(value, "effects", effects, __func__) || !readOrLog(value, "intensity", intensity, __func__)) return;
    const auto config = events.engine()->getConfig();
    if (!config) return;
    // The cast yields null for an absent config or one of another type; the depth block is then
    // skipped and the bokeh step still runs.
    const auto depth = std::dynamic_pointer_cast<Kyv_DepthParams_t>(config->getAlgDDMConfig());
    if (depth && !depth->overrideAppSettings) {
        depth->renderType.store(effects);
        float renderIntensity = 0.0f;
        if (depth->getRenderIntensity(intensity, renderIntensity) != KYV_OK) {
            KYV_LOGE("%s: unable to determine render intensity", __func__);
            return;
        }
        // Stored only after KYV_OK, so the placeholder 0 above does not replace a working
        // intensity.
        depth->intensity.store(renderIntensity);
        bool flag = false;
        // The app sends the opposite sense: disableRender true stores renderEnable false. When the
        // member is absent or not a boolean, the earlier setting stays.
        if (readBool(value, "disableRender", flag)) depth->renderEnable.store(!flag);
        if (readBool(value, "removeBGinOrg", flag)) depth->removeBGinOrg.store(flag);
    }
    // An intensity of -1 means the app wants no depth effect.
    if (const auto bokeh = config->getBSBokehConfig()) bokeh->mCancelDepth.store(intensity == -1);
}

// Builds a complete new JPEG config from one event and installs it in a single call at the end.
// All seven members must be present with the right type; a zero or negative number is accepted and
// means that the app gives no value.
void KyvEvents::handleJpegConfig(KyvEvents& events, const rapidjson::Value& value) {
    if (!value.IsObject()) {
        KYV_LOGE("%s: Application event received with wrong data type", __func__);
        return;
    }
    int32_t quality = 0, thumbQuality = 0, jpegWidth = 0, jpegHeight = 0, scalerWidth = 0, scalerHeight = 0;
    bool frontMirror = false;
    // The scaler size is reported under the name of the JPEG height.
    if (!readOrLog(value, "quality", quality, __func__, "jpegQuality") ||
        !readOrLog(value, "thumbnailQuality", thumbQuality, __func__, "jpegThumbNailQuality") ||
        !readOrLog(value, "jpegWidth", jpegWidth, __func__) || !readOrLog(value, "jpegHeight", jpegHeight, __func__) ||
        !readOrLog(value, "scalerWidth", scalerWidth, __func__, "jpegHeight") ||
        !readOrLog(value, "scalerHeight", scalerHeight, __func__, "jpegHeight") ||
        !readOrLog(value, "frontMirrorEnabled", frontMirror, __func__)) {
        return;
    }
    // A side past any sensor's would size the buffers of a background shot's
    // refined picture: refused as a bad value is.
    const std::pair<int32_t, const char*> sides[] = {{jpegWidth, "jpegWidth"},
                                                     {jpegHeight, "jpegHeight"},
                                                     {scalerWidth, "scalerWidth"},
                                                     {scalerHeight, "scalerHeight"}};
    // Only the upper bound is checked here: 16384 passes, 16385 drops the whole event. Zero and
    // negative sides pass and are sorted out by the two validity flags below.
    for (const auto& [side, name] : sides) {
        if (side > kLongestPictureSide) {
            events::logMissingOrInvalid(__func__, name);
            return;
        }
    }
    const auto config = events.engine()->getConfig();
    if (!config) return;
    // Needed only as the fallback for the two qualities, and may be null.
    const std::shared_ptr<const Kyv_Jpeg_config_t> current = config->getJpegConfig();

    // Starts from a fresh object, not a copy of the current config, so a picture size from an
    // earlier event is not carried over when this one gives none.
    Kyv_Jpeg_config_t jpeg;
    jpeg.enable = true;
    // With a current quality of 95, an event value of 80 gives 80 and an event value of 0 gives
    // 95. Without a current config, 0 gives 0.
    jpeg.quality = quality > 0 ? quality : (current ? current->quality : 0);
    jpeg.thumbnailQuality = thumbQuality > 0 ? thumbQuality : (current ? current->thumbnailQuality : 0);
    // Both sides must be positive: 4000 x 0 leaves the flag false and the size and crop fields
    // untouched.
    jpeg.imageSizeValid = jpegWidth >= 1 && jpegHeight >= 1;
    if (jpeg.imageSizeValid) {
        jpeg.imageCrop = fullRect(jpegWidth, jpegHeight);
        jpeg.imageWidth = jpegWidth;
        jpeg.imageHeight = jpegHeight;
    }
    // Judged apart from the JPEG size, so either size can be valid without the other.
    jpeg.scalerSizeValid = scalerWidth >= 1 && scalerHeight >= 1;
    if (jpeg.scalerSizeValid) {
        jpeg.scalerCrop = fullRect(scalerWidth, scalerHeight);
        jpeg.scalerWidth = scalerWidth;
        jpeg.scalerHeight = scalerHeight;
    }
    jpeg.frontMirrorEnabled = frontMirror;
    // Prints the values as the app sent them; a quality of 0 shows as 0 here even when the
    // fallback has replaced it.
    KYV_LOGD("%s: APP  Settings: qual=%d, thumbQual=%d jpegW=%d jpegH=%d frontMirrorEnabled = %d ", __func__,
             quality, thumbQuality, jpegWidth, jpegHeight, frontMirror ? 1 : 0);
    if ((gKyvLogDD.load() & KYV_LOGDD_CONFIG_DUMP) != 0) jpeg.DEBUG_logInfo();
    config->setJpegConfig(jpeg);
}

void KyvEvents::handleDebugParamsMode(KyvEvents& events, const rapidjson::Value& value) {
    if (!value.IsObject()) {
        KYV_LOGE("%s: Application event received with wrong data type", __func__);
        return;
    }
    int32_t mask = 0, index = 0;
    if (!readOrLog(value, "mask", mask, __func__) || !readOrLog(value, "index", index, __func__)) return;
    // The cast makes a negative mask print as its bit pattern: -1 shows as 0xffffffff.
    KYV_LOGD("%s: bitmask=0x%x, index=%d", __func__, static_cast<uint32_t>(mask), index);
    if (const auto config = events.engine()->getConfig()) config->setDebugParamsMode(mask, index);
}

void KyvEvents::handleDebugLogMask(KyvEvents& events, const rapidjson::Value& value) {
    if (!value.IsObject()) {
        KYV_LOGE("%s: Application event received with wrong data type", __func__);
        return;
    }
    int32_t type = 0, mask = 0;
    if (!readOrLog(value, "type", type, __func__) || !readOrLog(value, "mask", mask, __func__)) return;
    KYV_LOGD("%s: type=%d, bitmask=0x%x", __func__, type, static_cast<uint32_t>(mask));
    if (const auto config = events.engine()->getConfig()) config->setDebugLogMask(type, mask);
}

// Takes the mask as a JSON array of integers and hands the list to the setDebugLogMask overload
// for vectors, where handleDebugLogMask passes one integer.
void KyvEvents::handleDebugLogMaskStr(KyvEvents& events, const rapidjson::Value& value) {
    KYV_LOGD("%s: E", __func__);
    if (!value.IsObject()) {
        KYV_LOGE("%s: Application event received with wrong data type", __func__);
        return;
    }
    int32_t type = 0;
    if (!readOrLog(value, "type", type, __func__)) return;
    // readOrLog has no reader for arrays, so the member is fetched and checked by hand and a
    // failure is logged in the same form.
    const rapidjson::Value* masks = member(value, "mask");
    if (masks == nullptr || !masks->IsArray()) {
        events::logMissingOrInvalid(__func__, "mask");
        return;
    }
    std::vector<int> ids;
    for (const auto& entry : masks->GetArray()) {
        // Entries that do not fit a 32-bit integer are left out without a log line: [3, "a", 5]
        // gives 3 and 5. An empty list is still passed on.
        if (entry.IsInt()) ids.push_back(entry.GetInt());
    }
    KYV_LOGD("%s: type=%d, logMasksSize=%zu", __func__, type, ids.size());
    if (const auto config = events.engine()->getConfig()) config->setDebugLogMask(type, ids);
}

void KyvEvents::handleTouchROI(KyvEvents& events, const rapidjson::Value& value) {
    if (!value.IsObject()) {
        KYV_LOGE("%s: Application event received with wrong data type", __func__);
        return;
    }
    Kyv_TEvent_t event;
    event.touch = KYV_TOUCH_DOWN;
    event.region = true;
    // The members go straight into the local event; if one fails, the half-filled event is dropped
    // before the engine sees it.
    if (!readOrLog(value, "timeStamp", event.timestamp, __func__) || !readOrLog(value, "x", event.x, __func__) ||
        !readOrLog(value, "y", event.y, __func__) || !readOrLog(value, "xSize", event.xSize, __func__) ||
        !readOrLog(value, "ySize", event.ySize, __func__)) {
        return;
    }
    KYV_LOGD("%s: type=%d ts=%" PRId64 ", rValid=%d, x=%d, y=%d, xSize=%d, ySize=%d", __func__, event.touch,
             event.timestamp, 1, event.x, event.y, event.xSize, event.ySize);
    // Without a touch-region queue there is nothing to do.
    (void)events.engine()->insertTouchRoi(event);
}

// The value is a bare integer, not an object. Zero calls cancelTouchRoi with null, any other
// number names one touch time.
void KyvEvents::handleTouchROICancel(KyvEvents& events, const rapidjson::Value& value) {
    if (!value.IsInt64()) {
        KYV_LOGE("%s: Application event received with wrong data type", __func__);
        return;
    }
    const int64_t timestamp = value.GetInt64();
    KYV_LOGD("%s: data=%" PRId64, __func__, timestamp);
    if (timestamp == 0) {
        (void)events.engine()->cancelTouchRoi(nullptr);
    } else {
        // The event lives on this stack frame, so the pointer given to the engine is valid only
        // during the call.
        Kyv_TEvent_t event;
        event.touch = KYV_TOUCH_UP;
        event.timestamp = timestamp;
        (void)events.engine()->cancelTouchRoi(&event);
    }
}

// The number is checked and logged but does not select anything, as flushTouchRoi takes no
// argument.
void KyvEvents::handleTouchROIFlush(KyvEvents& events, const rapidjson::Value& value) {
    if (!value.IsInt64()) {
        KYV_LOGE("%s: Application event received with wrong data type", __func__);
        return;
    }
    KYV_LOGD("%s: data=%" PRId64, __func__, value.GetInt64());
    (void)events.engine()->flushTouchRoi();
}

}  // namespace kyv
