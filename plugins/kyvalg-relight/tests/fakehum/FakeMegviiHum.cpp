// FakeMegviiHum: a human-effects library that reports more faces than its list holds (tests).
#include <cstring>

#include "MegviiHum.h"

namespace {

int32_t ok(int32_t) { return MG_HUM_OK; }
int32_t notOffered() { return MG_HUM_FAILED; }
int g_handle = 0;

int32_t createHandle(MGHUMHandle* handle, const MGHUMCreateRecord*) {
    *handle = &g_handle;
    return MG_HUM_OK;
}
int32_t releaseHandle(MGHUMHandle* handle) {
    *handle = nullptr;
    return MG_HUM_OK;
}

// Fills the ten records, face k of side 10 + k (the last the largest), and
// claims 99 faces.
int32_t detect(MGHUMHandle, const MGHUMImage*, void*, MGHUMFaceList* faces, void*) {
    for (int32_t k = 0; k < MG_HUM_MAX_FACES; ++k) {
        faces->faces[k].rect[0] = 20 * k;
        faces->faces[k].rect[1] = 5;
        faces->faces[k].rect[2] = 10 + k;
        faces->faces[k].rect[3] = 10 + k;
    }
    faces->count = 99;
    return MG_HUM_OK;
}

// Refuses a face list whose count overstates what it holds.
int32_t process(MGHUMHandle, const MGHUMInput* input, MGHUMOutput*) {
    return (input->faces != nullptr && input->faces->count <= MG_HUM_MAX_FACES) ? MG_HUM_OK : MG_HUM_INVALID_ARGUMENT;
}

int32_t endCapture(MGHUMHandle) { return MG_HUM_OK; }
int32_t setLight(MGHUMHandle, const MGHUMLightConfig*) { return MG_HUM_OK; }

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t _mg_human_effects_get_api_impl(MGHUMApi* api, int32_t,
                                                                                         int32_t, int32_t, int32_t) {
    api->init = &ok;
    api->reserved1 = &notOffered;
    api->createHandle = &createHandle;
    api->releaseHandle = &releaseHandle;
    api->detect = &detect;
    api->process = &process;
    api->endCapture = &endCapture;
    api->reserved7 = &notOffered;
    api->setLight = &setLight;
    return MG_HUM_OK;
}
