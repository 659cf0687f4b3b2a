// The four model parameter records: reading their nodes, capabilities and dumps.
#include "KyvMlModelParameters.h"

#include <rapidjson/document.h>

#include "KyvCapabilities.h"
#include "KyvJsonUtils.h"
#include "KyvLog.h"

namespace kyv {
namespace {

// What tells the four records apart in their logs and capabilities.
struct ModelTraits {
    // Passed straight to the Android log, so messages from the shared template still appear under
    // the record they concern.
    const char* tag;        // log tag: the record's class name
    Kyv_algorithms_e id;
    uint32_t mlLogBit;      // the model's bit of gKyvLogML
    KyvApiCaps_e capability;  // published while enabled
};

// The four log bits, 0x80, 0x100, 0x200 and 0x400, are distinct single bits, so each model's parse
// logs can be switched on alone: a mask of 0x280 enables this model and the hands model.
constexpr ModelTraits KYV_INCEPTION{"KyvMlModelInceptionParameters", KYV_ALGO_ML_INCEPTION, 0x80,
                                    KYV_CAPS_ML_INCEPTION};
constexpr ModelTraits KYV_SSD_MOBILENET{"KyvMlModelSsdMobilenetParameters", KYV_ALGO_ML_SSD_MOBILENET, 0x100,
                                        KYV_CAPS_ML_SSD_MOBILENET};
constexpr ModelTraits KYV_HANDS{"KyvMlModelHandsSsdParameters", KYV_ALGO_ML_HANDS, 0x200, KYV_CAPS_ML_HANDS};
constexpr ModelTraits KYV_GESTURE{"KyvMlModelGestureMV1Parameters", KYV_ALGO_ML_GESTURE, 0x400,
                                  KYV_CAPS_ML_GESTURE};

// Loads the mask on each call, so a change to gKyvLogML takes effect at the next check.
bool mlLogActive(const ModelTraits& traits) {
    return (gKyvLogML.load() & traits.mlLogBit) != 0;
}

// Shared body of the four parseJson() functions. It yields a record only for an object node that
// is enabled and whose execution keys were all accepted; otherwise the caller gets null, and a
// half-filled record never leaves this function.
template <typename P>
std::shared_ptr<P> parseModel(const rapidjson::Value& node, int sensorIndex, const ModelTraits& traits) {
    if (mlLogActive(traits)) __android_log_print(ANDROID_LOG_DEBUG, traits.tag, "%s", "parseJson");
    if (!node.IsObject()) {
        __android_log_print(ANDROID_LOG_ERROR, traits.tag, "%s: Object type expected but not found", "parseJson");
        return nullptr;
    }
    auto record = std::make_shared<P>();
    // The status is not looked at: the value that record->enabled holds afterwards decides alone.
    KyvJsonUtils::parseValue(node, "enabled", record->enabled, sensorIndex);
    // A disabled model is a normal case, so null is returned without an error log. Leaving before
    // parseExecKeys() also means that a disabled node may lack the execution keys.
    if (!record->enabled) return nullptr;
    if (!record->parseExecKeys(node, sensorIndex, traits.tag)) {
        __android_log_print(ANDROID_LOG_ERROR, traits.tag, "%s: Failed to fully parse JSON node", "parseJson");
        return nullptr;
    }
    // Has to follow the parsing of "enabled", because the mode is derived from that field.
    record->initDynamicParams();
    // Dumped last, so that the log shows the values as parsed.
    if (mlLogActive(traits)) record->DEBUG_logInfo();
    return record;
}

}  // namespace

// Image classification.

KyvMlModelInceptionParameters::KyvMlModelInceptionParameters() : KyvMlModelParametersBase(KYV_INCEPTION.id) {}

// Defined here although defaulted, like the destructors of the other three records.
KyvMlModelInceptionParameters::~KyvMlModelInceptionParameters() = default;

std::shared_ptr<KyvMlModelInceptionParameters> KyvMlModelInceptionParameters::parseJson(const rapidjson::Value& node,
                                                                                        int sensorIndex) {
    return parseModel<KyvMlModelInceptionParameters>(node, sensorIndex, KYV_INCEPTION);
}

// Sets the run-time mode from the parsed flag: 1 when enabled, 0 when not. Records that come from
// parseJson() start at 1, since parseModel() drops disabled ones.
void KyvMlModelInceptionParameters::initDynamicParams() {
    activeMode.store(enabled ? 1 : 0);
}

// Leaves the null and disabled checks to publishCapability(), which then adds nothing to caps.
void KyvMlModelInceptionParameters::setCapabilities(std::shared_ptr<KyvCapabilities>& caps) const {
    publishCapability(caps, enabled, KYV_INCEPTION.capability, KYV_INCEPTION.tag);
}

// Writes unconditionally; it is parseModel() that checks the model's log bit before calling it.
void KyvMlModelInceptionParameters::DEBUG_logInfo() const {
    logInfo(enabled, KYV_INCEPTION.tag);
}

// Object detection.

KyvMlModelSsdMobilenetParameters::KyvMlModelSsdMobilenetParameters()
    : KyvMlModelParametersBase(KYV_SSD_MOBILENET.id) {}

KyvMlModelSsdMobilenetParameters::~KyvMlModelSsdMobilenetParameters() = default;

// Differs from its siblings only in the record type and the traits; a rule for parsing that should
// hold for all four models belongs in parseModel().
std::shared_ptr<KyvMlModelSsdMobilenetParameters> KyvMlModelSsdMobilenetParameters::parseJson(
        const rapidjson::Value& node, int sensorIndex) {
    return parseModel<KyvMlModelSsdMobilenetParameters>(node, sensorIndex, KYV_SSD_MOBILENET);
}

void KyvMlModelSsdMobilenetParameters::initDynamicParams() {
    activeMode.store(enabled ? 1 : 0);
}

void KyvMlModelSsdMobilenetParameters::setCapabilities(std::shared_ptr<KyvCapabilities>& caps) const {
    publishCapability(caps, enabled, KYV_SSD_MOBILENET.capability, KYV_SSD_MOBILENET.tag);
}

void KyvMlModelSsdMobilenetParameters::DEBUG_logInfo() const {
    logInfo(enabled, KYV_SSD_MOBILENET.tag);
}

// Hand detection.

KyvMlModelHandsSsdParameters::KyvMlModelHandsSsdParameters() : KyvMlModelParametersBase(KYV_HANDS.id) {}

// Nothing to release by hand: the members clean up after themselves.
KyvMlModelHandsSsdParameters::~KyvMlModelHandsSsdParameters() = default;

std::shared_ptr<KyvMlModelHandsSsdParameters> KyvMlModelHandsSsdParameters::parseJson(const rapidjson::Value& node,
                                                                                      int sensorIndex) {
    return parseModel<KyvMlModelHandsSsdParameters>(node, sensorIndex, KYV_HANDS);
}

// Stores into activeMode only; the parsed flag itself stays as the configuration gave it.
void KyvMlModelHandsSsdParameters::initDynamicParams() {
    activeMode.store(enabled ? 1 : 0);
}

void KyvMlModelHandsSsdParameters::setCapabilities(std::shared_ptr<KyvCapabilities>& caps) const {
    publishCapability(caps, enabled, KYV_HANDS.capability, KYV_HANDS.tag);
}

void KyvMlModelHandsSsdParameters::DEBUG_logInfo() const {
    logInfo(enabled, KYV_HANDS.tag);
}

// Gesture.

KyvMlModelGestureMV1Parameters::KyvMlModelGestureMV1Parameters() : KyvMlModelParametersBase(KYV_GESTURE.id) {}

KyvMlModelGestureMV1Parameters::~KyvMlModelGestureMV1Parameters() = default;

// Null covers both a disabled model and a faulty node; only the error log tells the two apart.
std::shared_ptr<KyvMlModelGestureMV1Parameters> KyvMlModelGestureMV1Parameters::parseJson(
        const rapidjson::Value& node, int sensorIndex) {
    return parseModel<KyvMlModelGestureMV1Parameters>(node, sensorIndex, KYV_GESTURE);
}

void KyvMlModelGestureMV1Parameters::initDynamicParams() {
    activeMode.store(enabled ? 1 : 0);
}

// The capability and the tag both come from KYV_GESTURE, so the dump is logged under this record's
// name.
void KyvMlModelGestureMV1Parameters::setCapabilities(std::shared_ptr<KyvCapabilities>& caps) const {
    publishCapability(caps, enabled, KYV_GESTURE.capability, KYV_GESTURE.tag);
}

void KyvMlModelGestureMV1Parameters::DEBUG_logInfo() const {
    logInfo(enabled, KYV_GESTURE.tag);
}

}  // namespace kyv
