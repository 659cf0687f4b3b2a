// AICamera: our AI camera scene library libaicamera.so (scene_detector_config, scene_detector_process_frame).
#pragma once

#include <cstdint>

extern "C" {

// One classification: the scene code (0 none, 1 food, 2 text, 3 pet, 4 moon,
// 5 sunrise or sunset, 6 person, 7 holiday lights, 8 fireworks; -1 failure)
// and its confidence in [0, 1].
struct scene_t {
    int32_t scene;
    float confidence;
};
static_assert(sizeof(scene_t) == 8, "scene_t is 8 bytes");

// Prepares the library's built-in scene rules; mode 0 is the only mode.
// 0, or -1 when the rules cannot be read or the mode is unknown.
__attribute__((visibility("default"))) int32_t scene_detector_config(int32_t mode);

// Classifies one 4:2:0 frame: width x height luma bytes (stride width) at
// luma; u and v the first samples of the two chroma streams, chromaStep
// bytes apart within a row, rows width / xSubsample * chromaStep bytes apart,
// subsampled by xSubsample and ySubsample (2 and 2: 4:2:0). The scene with
// the highest confidence, code 0 when no rule matched; code -1 for bad
// arguments or before scene_detector_config succeeded.
__attribute__((visibility("default"))) scene_t scene_detector_process_frame(
        const unsigned char* luma, const unsigned char* u, const unsigned char* v, int32_t width, int32_t height,
        int32_t chromaStep, int32_t xSubsample, int32_t ySubsample, unsigned long timestamp);

typedef int32_t (*SceneDetectorConfigFn)(int32_t mode);
typedef scene_t (*SceneDetectorProcessFrameFn)(const unsigned char*, const unsigned char*, const unsigned char*,
                                               int32_t, int32_t, int32_t, int32_t, int32_t, unsigned long);

}  // extern "C"
