// Kyv_DepthParams_t: construction and the calibration-version capability.
#include "Kyv_DepthParams_t.h"

#include <cerrno>
#include <cstdlib>

#define LOG_TAG "Kyv_DepthParams_t"
#include "KyvCapabilities.h"
#include "KyvLog.h"

namespace kyv {
namespace {

constexpr int kDepthDebugFlag = 9;
constexpr char kVersionMarker[] = "Calibration OTP format version = ";

}  // namespace

Kyv_DepthParams_t::Kyv_DepthParams_t(Kyv_algorithms_e id) : KyvAlgParametersBase(id) {}

Kyv_DepthParams_t::~Kyv_DepthParams_t() = default;

void Kyv_DepthParams_t::updateCalibrationVersion(std::shared_ptr<KyvCapabilities>& caps,
                                                 const std::string& calibrationText) {
    if (!caps) return;
    const size_t marker = calibrationText.find(kVersionMarker);
    const size_t start = marker == std::string::npos ? marker : marker + sizeof(kVersionMarker) - 1;
    const size_t newline = start == std::string::npos ? start : calibrationText.find('\n', start);
    bool found = newline != std::string::npos;
    long long version = 0;
    if (found) {
        // Base 0 as in C: decimal, 0x hexadecimal or leading-0 octal.
        const std::string digits = calibrationText.substr(start, newline - start);
        char* end = nullptr;
        errno = 0;
        version = std::strtoll(digits.c_str(), &end, 0);
        found = end != digits.c_str() && errno == 0 && version >= INT32_MIN && version <= INT32_MAX;
    }
    if (!found) {
        KYV_LOGE("%s: cannot find valid calibration version info", __func__);
        return;
    }
    caps->setIntArrCaps(27, std::make_shared<std::vector<int32_t>>(1, static_cast<int32_t>(version)));
    KYV_LOGAD(kDepthDebugFlag, "%s: Current Calibration Version=0x%lx", __func__, static_cast<unsigned long>(version));
}

}  // namespace kyv
