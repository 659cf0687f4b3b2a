// SamsungAICamera: the loader of libaicamera.so and the classification call through its table.
#include "SamsungAICamera.h"

#define LOG_TAG "SamsungAICamera"
#include "KyvAlgDebugIndex.h"
#include "KyvLog.h"

namespace kyv {
namespace {

constexpr const char* kLibrary = "libaicamera.so";

}  // namespace

int32_t SamsungAICamLibFunctionTableLoader(SamsungAICamFnTable* table) {
    if (table == nullptr) return KyvLibLoader::KYV_LIB_LOAD_FAILED;
    void* handle = KyvLibLoader::openLibrary(LOG_TAG, __func__, kLibrary);
    if (handle == nullptr) return KyvLibLoader::KYV_LIB_LOAD_FAILED;
    SamsungAICamFnTable loaded;
    if (!KyvLibLoader::loadSymbol(LOG_TAG, __func__, handle, "scene_detector_config", loaded.sceneDetectorConfig) ||
        !KyvLibLoader::loadSymbol(LOG_TAG, __func__, handle, "scene_detector_process_frame",
                                  loaded.sceneDetectorProcessFrame)) {
        return KyvLibLoader::KYV_LIB_LOAD_FAILED;
    }
    // Its answer is not looked at: a library that could not set itself up
    // answers each frame with scene code -1, which leaves the results as
    // they were.
    loaded.sceneDetectorConfig(0);
    *table = loaded;
    KyvLibLoader::logLoadSuccess(LOG_TAG, __func__, kLibrary);
    return KyvLibLoader::KYV_LIB_LOAD_OK;
}

scene_t SamsungAICamera::processFrame(const unsigned char* luma, const unsigned char* u, const unsigned char* v,
                                      int width, int height, int chromaStep, int xSubsample, int ySubsample,
                                      unsigned long timestamp) {
    KYV_LOGAD(KYV_LOGAD_SCENE_DETECT, "%s: E", __func__);
    const SamsungAICamFnTable* table = Library::get();
    if (table == nullptr) {
        KYV_LOGE("%s: failed to load aicamera.so", __func__);
        return scene_t{-1, 0.0f};
    }
    return table->sceneDetectorProcessFrame(luma, u, v, width, height, chromaStep, xSubsample, ySubsample,
                                            timestamp);
}

}  // namespace kyv
