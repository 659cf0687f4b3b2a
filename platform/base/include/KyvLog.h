// Logging helpers. Each source file defines LOG_TAG (its class name) before
// including this header. Formats are the system's own texts, usually
// "%s: ..." with __func__ as the first argument.
#pragma once

#include <atomic>

#include "KyvDebugGlobals.h"
#include "android/log.h"

#ifndef LOG_TAG
#define LOG_TAG "Kyv"
#endif

#define KYV_LOGD(...) __android_log_print(ANDROID_LOG_DEBUG, LOG_TAG, __VA_ARGS__)
#define KYV_LOGI(...) __android_log_print(ANDROID_LOG_INFO, LOG_TAG, __VA_ARGS__)
#define KYV_LOGW(...) __android_log_print(ANDROID_LOG_WARN, LOG_TAG, __VA_ARGS__)
#define KYV_LOGE(...) __android_log_print(ANDROID_LOG_ERROR, LOG_TAG, __VA_ARGS__)

// Debug line written only when a bit of mask is set in gKyvLogDD.
#define KYV_LOGDD(mask, ...)                                                              \
    do {                                                                                  \
        if ((::kyv::gKyvLogDD.load(std::memory_order_relaxed) & static_cast<uint32_t>(mask)) != 0) \
            KYV_LOGD(__VA_ARGS__);                                                        \
    } while (0)

// Debug line written only when a bit of mask is set in gKyvLogML.
#define KYV_LOGML(mask, ...)                                                              \
    do {                                                                                  \
        if ((::kyv::gKyvLogML.load(std::memory_order_relaxed) & static_cast<uint32_t>(mask)) != 0) \
            KYV_LOGD(__VA_ARGS__);                                                        \
    } while (0)

// Debug line written only when the algorithm's debug flag is set.
#define KYV_LOGAD(algorithmIndex, ...)                                                    \
    do {                                                                                  \
        if (::kyv::kyvAlgorithmDebugEnabled(algorithmIndex)) KYV_LOGD(__VA_ARGS__);       \
    } while (0)
