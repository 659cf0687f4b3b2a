// libFuzzer target: job descriptions through the bounded parse, the algorithm table and every element's reading (the five plug-ins' parameter readers, the input and output readers).
#include <cstddef>
#include <cstdint>
#include <string>

#include <rapidjson/document.h>

#include "AlgorithmBase.h"
#include "JobBlock.h"
#include "PostProc.h"
#include "android/log.h"
#include "kyv_android/LogHook.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Every refused element logs; the lines only slow the run down.
    static const bool quiet = [] {
        kyv::android::setStderrMinPriority(ANDROID_LOG_SILENT);
        return true;
    }();
    (void)quiet;
    const std::string text(reinterpret_cast<const char*>(data), size);
    rapidjson::Document document;
    if (kyv::PostProc::parseDescription(text, document) != 0) return 0;
    kyv::PostProc executor(nullptr);
    const auto job = kyv::sp<kyv::JobBlock>::make(kyv::JobId_t{}, text);
    int32_t status = 0;
    const kyv::PostProc::AlgorithmMap algorithms =
            executor.parseJsonAlgorithms(job, document["algorithms"], status, false);
    // The records read must be printable (they go into log lines).
    for (const auto& item : algorithms) {
        for (const auto& output : item.second->mOutputs) {
            if (output != nullptr) (void)output->toString();
        }
    }
    return 0;
}
