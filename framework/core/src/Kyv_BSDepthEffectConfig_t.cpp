// Kyv_BSDepthEffectConfig_t: reading of "BS-depth-render", its memory threshold text, capabilities and text form.
#include "Kyv_BSDepthEffectConfig_t.h"

#include <charconv>
#include <sstream>

#include <rapidjson/document.h>

// Turns a JSON section into a depth-effect record and offers the result as capabilities and as
// text. parseJson passes the enable flag first, then reads the other keys, converts the memory
// size text and lets initDynamicParams derive the modes, which therefore has to run after the flag
// is read. setCapabilities later publishes what the record holds.
#define LOG_TAG "KyvConfig"
#include "KyvCapabilities.h"
#include "KyvJsonUtils.h"
#include "KyvLog.h"

namespace kyv {
namespace {


// "<digits>GB" as a whole gives the digits as a number of gigabytes; any
// other text, and a number that does not fit 32 bits, keeps the default.
void parseRamSize(const std::string& text, int32_t& gigabytes) {
    // The tail from the first G must be exactly "GB". "6GB" gives g = 1 and passes, while "6gb"
    // and "6GBx" keep the default; g == 0 refuses "GB" without a number.
    const size_t g = text.find('G');
    if (g == 0 || g == std::string::npos || text.compare(g, std::string::npos, "GB") != 0) return;
    // from_chars would accept a leading minus, so the digits are checked first: "-4GB" and "6 GB"
    // both end here.
    for (size_t i = 0; i < g; ++i) {
        if (text[i] < '0' || text[i] > '9') return;
    }
    int32_t value = 0;
    // Works on the first g characters only, so "12GB" gives 12. On overflow from_chars reports an
    // error and gigabytes is left untouched.
    const auto [end, error] = std::from_chars(text.data(), text.data() + g, value, 10);
    if (error == std::errc() && end == text.data() + g) gigabytes = value;
}

}  // namespace

Kyv_BSDepthEffectConfig_t::Kyv_BSDepthEffectConfig_t() : KyvAlgParametersBase(KYV_ALGO_BS_DEPTH) {}

Kyv_BSDepthEffectConfig_t::~Kyv_BSDepthEffectConfig_t() = default;

std::shared_ptr<Kyv_BSDepthEffectConfig_t> Kyv_BSDepthEffectConfig_t::parseJson(const rapidjson::Value& node,
                                                                                int32_t sensorIndex) {
    auto record = std::make_shared<Kyv_BSDepthEffectConfig_t>();
    if (!node.IsObject()) {
        KYV_LOGE("%s: Object type expected but not found", __func__);
        return nullptr;
    }
    using J = KyvJsonUtils;
    // A disabled section gives null just as a faulty one does. A caller can't tell them apart by
    // the result; only the log message differs.
    if (J::parseValue(node, "enable", record->mEnable, sensorIndex) != KYV_JSON_OK || !record->mEnable) {
        KYV_LOGD("%s: super Kyv_BSDepthEffectConfig_t not enabled on sensor %d", __func__, sensorIndex);
        return nullptr;
    }
    record->mCancelDepth = false;
    std::string ramText;
    KyvJsonKeyReader reader(node, sensorIndex, __func__);
    // The results are joined with &= instead of &&, so the remaining keys are still read after one
    // has failed.
    bool ok = reader.read("mode", record->mMode);
    ok &= reader.read("sensorOrientation", record->msensorOrientation);
    ok &= reader.read("primDistortion", record->mPrimDistortion);
    ok &= reader.read("auxDistortion", record->mAuxDistortion);
    ok &= reader.read("scaleFactor", record->mScaleImage);
    ok &= reader.read("blur-to-fnum", record->mBlurToFnum);
    // The key itself must read, or the record is dropped. Text in the wrong form is no failure:
    // parseRamSize then leaves the default in place.
    ok &= reader.read("min-ram-size-for-zsl-depth", ramText);
    if (!ok) {
        KYV_LOGE("%s:  Failed to fully parse Kyv_BSDepthEffectConfig_t JSON node", __func__);
        return nullptr;
    }
    parseRamSize(ramText, record->mMinRamSizeSupportDualStreamDepth);
    record->initDynamicParams();
    if ((gKyvLogDD.load() & KYV_LOGDD_CONFIG_DUMP) != 0) record->DEBUG_logInfo();
    return record;
}

// The base step runs first, so it can't overwrite the two modes set here from mEnable.
void Kyv_BSDepthEffectConfig_t::initDynamicParams() {
    KyvAlgParametersBase::initDynamicParams();
    activeMode = mEnable ? 1 : 0;
    userMode = mEnable ? 1 : 0;
}

void Kyv_BSDepthEffectConfig_t::setCapabilities(std::shared_ptr<KyvCapabilities>& caps) const {
    if (!caps) return;
    // The depth flag is published only when enabled, but the memory threshold below is published
    // either way. The vector arguments are count and value, so (1, 1) is a single element holding
    // 1.
    if (mEnable) caps->setIntArrCaps(KYV_CAPS_BS_DEPTH, std::make_shared<std::vector<int32_t>>(1, 1));
    caps->setIntArrCaps(KYV_CAPS_DEPTH_MIN_RAM_SIZE_DUAL_STREAM,
                        std::make_shared<std::vector<int32_t>>(1, mMinRamSizeSupportDualStreamDepth));
}

std::string Kyv_BSDepthEffectConfig_t::toString() const {
    std::ostringstream text;
    text << " Kyv_BSDepthEffectConfig_t: " << " mEnable = " << (mEnable ? 1 : 0)
         << " mRenderFrame = " << (mRenderFrame ? 1 : 0) << " mConfigFile = " << mConfigFile
         << " msensorOrientation = " << msensorOrientation << " mPrimDistortion = " << mPrimDistortion
         << " mAuxDistortion = " << mAuxDistortion << " mBokehLevel = " << mBokehLevel
         << " mNumBokehLevel = " << mNumBokehLevel << " mTouchPoint = " << "(" << mTouchPoint[0] << ","
         << mTouchPoint[1] << ")" << " mOrientation = " << mOrientation
         << " mMinRamSizeSupportDualStreamDepth = " << mMinRamSizeSupportDualStreamDepth
         << " mScaleImage = " << mScaleImage;
    return text.str();
}

void Kyv_BSDepthEffectConfig_t::DEBUG_logInfo() const {
    KYV_LOGD("Kyv_BSDepthEffectConfig_t: %s", toString().c_str());
}

bool Kyv_BSDepthEffectConfig_t::isConfigEnable() {
    return mEnable;
}

}  // namespace kyv
