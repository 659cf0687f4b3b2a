// KyvTraceSection: a trace section open for the life of the object.
#pragma once

#include <atomic>

#include "KyvDebugGlobals.h"
#include "android/trace.h"

namespace kyv {

// Opens the section only while tracing is on (gKyvSystraceEnable, read once at
// construction) and closes it on the same thread when the scope ends.
class KyvTraceSection {
public:
    explicit KyvTraceSection(const char* name) : mOpen(gKyvSystraceEnable.load(std::memory_order_relaxed)) {
        if (mOpen) ATrace_beginSection(name);
    }
    ~KyvTraceSection() {
        if (mOpen) ATrace_endSection();
    }
    KyvTraceSection(const KyvTraceSection&) = delete;
    KyvTraceSection& operator=(const KyvTraceSection&) = delete;

private:
    const bool mOpen;
};

}  // namespace kyv
