// KyvEvents: parses the host's app event batches and runs the handler of each event in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include <rapidjson/fwd.h>

#include "KyvModes.h"

namespace kyv {

class KyvEventsEngineIntf;

// One per engine, owned by the event handler thread. A batch is the JSON text
// {"params": [{NAME: VALUE}, ...]}; the first member of each element is one
// event. Every handler checks the kind of its value before it changes
// anything: an event that fails is logged (tag "KyvEvents") and not applied.
// The handler table is built in the constructor and only read afterwards.
class KyvEvents {
public:
    // Deepest nesting of arrays and objects a batch may have.
    static constexpr int kMaxDepth = 32;

    using Handler = std::function<void(KyvEvents& events, const rapidjson::Value& value)>;

    // engine: not owned, may be null (then every event is refused); it
    // outlives this object.
    explicit KyvEvents(KyvEventsEngineIntf* engine);
    ~KyvEvents();
    KyvEvents(const KyvEvents&) = delete;
    KyvEvents& operator=(const KyvEvents&) = delete;

    // Event handler thread only. Parses one batch and dispatches its events.
    void handleJsonEvents(const std::string& json);
    // Event handler thread only. Dispatches one element of "params".
    void handleEvent(const rapidjson::Value& element);

    // Any thread. The shutter presses of a batch text (length bytes at text)
    // as handleJsonEvents will meet them: the elements of its "params" whose
    // first member is "DoSnapshot" with an object value. 0 for a text that
    // does not parse (nesting deeper than kMaxDepth included). Reads the text
    // once and keeps nothing of it.
    static size_t countShutterPresses(const char* text, size_t length);
    // Event handler thread only. How many shutter presses the batch being
    // handled may still post (the thread sets it before each batch to what
    // setEvents reserved of it, and gives back what is left after it); a
    // "DoSnapshot" beyond them is refused before anything of it is applied.
    // Unbounded until set.
    static constexpr size_t kUnboundedShutterPresses = std::numeric_limits<size_t>::max();
    void setShutterPressAllowance(size_t presses) { mShutterPressAllowance = presses; }
    size_t shutterPressAllowance() const { return mShutterPressAllowance; }

    // Any thread. 0 and the mode for "Off", "On" or "Auto"; -1 and Off otherwise.
    static int parseModeValue(const rapidjson::Value& value, Kyv_Mode_e& mode);
    // Any thread. The text of a string value up to its first NUL; empty for any other value.
    static std::string parseString(const rapidjson::Value& value);
    // Any thread. The scene-type bit of an app scene-mode name; 0 for an unknown name.
    static int32_t sceneModeConvert(std::string name);
    // Any thread. Every app scene-mode name sceneModeConvert knows, in its table's order.
    static std::vector<std::string> sceneModeNames();

    // Any thread. Whether name is an event of the table.
    bool hasHandler(const std::string& name) const;
    size_t handlerCount() const { return mHandlers.size(); }

    KyvEventsEngineIntf* engine() const { return mEngine; }

private:
    // Snapshot and touch events.
    static void handleTouchDown(KyvEvents& events, const rapidjson::Value& value);
    static void handleTouchUp(KyvEvents& events, const rapidjson::Value& value);
    static void handleTouchCancel(KyvEvents& events, const rapidjson::Value& value);
    static void handleDoSnapshot(KyvEvents& events, const rapidjson::Value& value);
    static void handleCancelSnapshot(KyvEvents& events, const rapidjson::Value& value);
    // Model events.
    static void handleLoadModel(KyvEvents& events, const rapidjson::Value& value);
    static void handleConfigureModel(KyvEvents& events, const rapidjson::Value& value);
    static void handleUnloadModel(KyvEvents& events, const rapidjson::Value& value);
    // Mode and parameter events.
    static void handleLocation(KyvEvents& events, const rapidjson::Value& value);
    static void handleBeautificationParams(KyvEvents& events, const rapidjson::Value& value);
    static void handleSFBokehParams(KyvEvents& events, const rapidjson::Value& value);
    static void handleSelectiveColorParams(KyvEvents& events, const rapidjson::Value& value);
    static void handleRelightingMode(KyvEvents& events, const rapidjson::Value& value);
    static void handleRelightingTypeParams(KyvEvents& events, const rapidjson::Value& value);
    static void handleRelightingFilesParams(KyvEvents& events, const rapidjson::Value& value);
    static void handleRelightingFdsParams(KyvEvents& events, const rapidjson::Value& value);
    static void handleFppAISDModelFD(KyvEvents& events, const rapidjson::Value& value);
    static void handleSceneMode(KyvEvents& events, const rapidjson::Value& value);
    static void handleSetFullFrameStreamingMode(KyvEvents& events, const rapidjson::Value& value);
    static void handleRTBokehBlurLevel(KyvEvents& events, const rapidjson::Value& value);
    static void handleSelectiveColorThreshold(KyvEvents& events, const rapidjson::Value& value);
    static void handleSelectiveColorSelection(KyvEvents& events, const rapidjson::Value& value);
    static void handleBestShotVideoParams(KyvEvents& events, const rapidjson::Value& value);
    static void handleOrientationParams(KyvEvents& events, const rapidjson::Value& value);
    static void handleMLrnGroundTruths(KyvEvents& events, const rapidjson::Value& value);
    static void handleSetBSBokehConfig(KyvEvents& events, const rapidjson::Value& value);
    static void handleAutoCapture(KyvEvents& events, const rapidjson::Value& value);
    static void handleSetAlgorithmMode(KyvEvents& events, const rapidjson::Value& value);
    // JPEG, depth-map, debug and touch-region events.
    static void handleDebugParamsMode(KyvEvents& events, const rapidjson::Value& value);
    static void handleDebugLogMask(KyvEvents& events, const rapidjson::Value& value);
    static void handleDebugLogMaskStr(KyvEvents& events, const rapidjson::Value& value);
    static void handleJpegConfig(KyvEvents& events, const rapidjson::Value& value);
    static void handleConfigDDM(KyvEvents& events, const rapidjson::Value& value);
    static void handleTouchROI(KyvEvents& events, const rapidjson::Value& value);
    static void handleTouchROICancel(KyvEvents& events, const rapidjson::Value& value);
    static void handleTouchROIFlush(KyvEvents& events, const rapidjson::Value& value);

    static void handleTouch(KyvEvents& events, const rapidjson::Value& value, int32_t touch, const char* caller);
    // Adds the mode events, one row each (KyvEventsModes.cpp).
    void addModeHandlers();
    // Takes one shutter press of the allowance; false when none is left.
    bool takeShutterPress();

    KyvEventsEngineIntf* const mEngine;  // not owned; may be null
    std::unordered_map<std::string, Handler> mHandlers;
    size_t mShutterPressAllowance = kUnboundedShutterPresses;  // event handler thread only
};

}  // namespace kyv
