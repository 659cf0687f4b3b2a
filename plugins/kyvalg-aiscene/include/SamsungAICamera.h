// SamsungAICamera: front end of libaicamera.so (function table, its loader, one classification).
#pragma once

#include <cstdint>

#include "AICamera.h"
#include "KyvAlgExport.h"
#include "KyvLibLoader.h"

namespace kyv {

struct SamsungAICamFnTable {
    SceneDetectorConfigFn sceneDetectorConfig = nullptr;
    SceneDetectorProcessFrameFn sceneDetectorProcessFrame = nullptr;
};

// Opens libaicamera.so by file name (never closed), looks up both entry
// points and configures the library once (mode 0; its answer is not looked
// at). 0, or 4 when the library or an entry point is missing.
KYV_ALG_EXPORT int32_t SamsungAICamLibFunctionTableLoader(SamsungAICamFnTable* table);

class KYV_ALG_EXPORT SamsungAICamera {
public:
    using Library = KyvLibLoader::KyvLibContainer<SamsungAICamFnTable, &SamsungAICamLibFunctionTableLoader>;

    SamsungAICamera() = delete;
    // Any thread. Classifies one frame through the library (loaded on first
    // use); scene code -1 without the library ("%s: failed to load
    // aicamera.so") or when the library refuses the frame.
    static scene_t processFrame(const unsigned char* luma, const unsigned char* u, const unsigned char* v,
                                int width, int height, int chromaStep, int xSubsample, int ySubsample,
                                unsigned long timestamp);
};

}  // namespace kyv
