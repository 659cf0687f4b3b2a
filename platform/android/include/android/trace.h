// Trace sections of this platform layer. Sections nest per thread; they are
// recorded only while tracing is enabled (kyv_android/TraceHook.h).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

int ATrace_isEnabled(void);
void ATrace_beginSection(const char* sectionName);
void ATrace_endSection(void);

#ifdef __cplusplus
}
#endif
