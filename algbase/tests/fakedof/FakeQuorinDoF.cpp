// A stand-in depth-of-field library for the loader test: every entry point but dump_yuv.
#include <cstdint>

#include "KyvLibQuorinDof.h"

extern "C" {
// Defined with C linkage so that the symbols carry the plain names the loader looks up. The loader
// test checks only whether the addresses are found, so null and -1 suffice as results.
QuorinOpenclBuf* QuorinOpenclBuf_create() { return nullptr; }
void QuorinOpenclBuf_destroy(QuorinOpenclBuf*) {}
QuorinDepthGlue* QuorinDepthGlue_create(int32_t, int32_t, int32_t, bool) { return nullptr; }
void QuorinDepthGlue_destroy(QuorinDepthGlue*) {}
int32_t resize_img(const uint8_t*, int32_t, int32_t, int32_t, uint8_t*, int32_t, int32_t, int32_t) {
    return -1;
}
void dump_frame(const char*, const uint8_t*, int32_t, int32_t, int32_t) {}
DualCamEffectIntf* dualCamEffectIntf_create(int32_t, int32_t, int32_t) { return nullptr; }
DualCamEffectIntf* dualCamEffectIntf_createEx(int32_t, int32_t, int32_t, bool, int32_t, int32_t) {
    return nullptr;
}
void dualCamEffectIntf_destroy(DualCamEffectIntf*) {}
// Present here, yet its table slot stays null in the test, because the loader stops at dump_yuv
// first.
QuorinDepthSceneIntf* QuorinDepthSceneIntf_create(int32_t, int32_t) { return nullptr; }
void QuorinDepthSceneIntf_destroy(QuorinDepthSceneIntf*) {}
}
