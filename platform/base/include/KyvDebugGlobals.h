// Process-wide debug switches read by every component.
#pragma once

#include <atomic>
#include <cstdint>

namespace kyv {

// Detail-log mask ("debug.kyv.logdd"); bits per component, named below.
extern std::atomic<uint32_t> gKyvLogDD;

// Bits of gKyvLogDD. Every component tests its bit through these names.
constexpr uint32_t KYV_LOGDD_FRAME_MEMORY = 0x1;        // frame records and their buffers
constexpr uint32_t KYV_LOGDD_CAPTURE_MGR = 0x2;         // capture manager, touch queue
constexpr uint32_t KYV_LOGDD_SEQUENCE = 0x4;            // capture sequences
constexpr uint32_t KYV_LOGDD_SEQUENCE_QUEUE = 0x8;      // queue of capture sequences
constexpr uint32_t KYV_LOGDD_STATE_MACHINE = 0x10;      // state machines, their configuration, reprocess data
constexpr uint32_t KYV_LOGDD_REQUEST_FILTER = 0x20;     // request filters
constexpr uint32_t KYV_LOGDD_POST_PROC = 0x40;          // post-processing
constexpr uint32_t KYV_LOGDD_REPROCESS = 0x80;          // reprocess thread, builder, requests and filters
constexpr uint32_t KYV_LOGDD_BARCODE = 0x100;           // barcode record dump
constexpr uint32_t KYV_LOGDD_FG_ANALYSIS = 0x200;       // foreground analysis thread
constexpr uint32_t KYV_LOGDD_BG_ANALYSIS = 0x400;       // background analysis thread
constexpr uint32_t KYV_LOGDD_FRAME_STAT = 0x800;        // frame-statistics plug-in
constexpr uint32_t KYV_LOGDD_PREVIEW = 0x1000;          // preview pipeline, preview frame queue, preview handler
constexpr uint32_t KYV_LOGDD_METADATA_DUMP = 0x2000;    // camera metadata of new frame records
constexpr uint32_t KYV_LOGDD_RING = 0x4000;             // ring buffer
constexpr uint32_t KYV_LOGDD_FRAME_RECORDS = 0x8000;    // frame records and frame history
constexpr uint32_t KYV_LOGDD_CLASSIFIER_DUMP = 0x10000; // scene-classifier record dump
constexpr uint32_t KYV_LOGDD_PROFILER = 0x80000;        // profiler times of the ring
constexpr uint32_t KYV_LOGDD_TOUCH_ROI = 0x100000;      // touch-region queue
constexpr uint32_t KYV_LOGDD_CONFIG_DUMP = 0x200000;    // configuration records after their parse
constexpr uint32_t KYV_LOGDD_STOPWATCH = 0x400000;      // stopwatch times of the adapters, caches and transfers
constexpr uint32_t KYV_LOGDD_SENSOR_QUEUE = 0x2000000;  // sensor queue
constexpr uint32_t KYV_LOGDD_CALLBACK = 0x08000000;     // JSON callbacks to the host
constexpr uint32_t KYV_LOGDD_FACE_UTILS = 0x10000000;   // face utilities

// Machine-learning log mask ("debug.kyv.logml").
extern std::atomic<uint32_t> gKyvLogML;
// Scene-mode override bits ("debug.kyv.scenemode").
extern std::atomic<int32_t> gKyvDbgSM;
// Timestamp (ns) of the first frame of the session; frame logs print
// timestamps relative to it.
extern std::atomic<int64_t> gKyvTimeBaseOffset;
// Per-algorithm debug flags ("debug.kyv.logad"), indexed by algorithm id 0..34.
constexpr int KYV_ALGORITHM_DEBUG_FLAG_COUNT = 35;
extern std::atomic<int32_t> gKyvAlgorithmDebugFlags[KYV_ALGORITHM_DEBUG_FLAG_COUNT];
// Trace sections are opened only while this is set.
extern std::atomic<bool> gKyvSystraceEnable;

// Any thread. True when index is 0..34 and its flag is set.
bool kyvAlgorithmDebugEnabled(int index);

}  // namespace kyv

namespace kyv {
// Any thread (normally once, while the engine is constructed). Sets gKyvLogDD
// from "debug.kyv.logdd" and gKyvLogML from "debug.kyv.logml"; a missing,
// empty or unreadable value gives 0.
void kyvLoadLogMasksFromProperties();
}  // namespace kyv
