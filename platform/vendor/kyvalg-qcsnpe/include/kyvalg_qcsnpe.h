// kyvalg_qcsnpe.h: the entry points of the network runtime library libkyvalg-qcsnpe.so.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "KyvAdvBuffer.h"
#include "Kyv_Model_Results_t.h"
#include "StrongPointer.h"

// The library runs small networks on the CPU over an RGBA8888 window of an
// input image. The framework opens it by file name and resolves these five
// unmangled symbols, in this order: load, setLogging, execute, getResults,
// unload; and cancel when the library has it.
//
// A handle is one loaded network; handles share nothing, so distinct handles
// may be used from distinct threads at once. Calls on one handle are
// serialised by the handle's own lock, except cancel, which takes none.
//
// Network types, with what each reads from its folder:
//   "classifier"                 model file: a dense network of ours (8x8 grey
//                                area average of the window in, one softmax
//                                out); labels: one per output. Results: every
//                                label whose score is >= the threshold, best
//                                first.
//   "binary"                     the same input, one sigmoid out; labels: one
//                                line. Result: that label when its score is
//                                >= the threshold.
//   "ssd-mobilenet-v1"           model file: the trained SSD-MobileNet V1
//                                face detector's weight manifest, its weight
//                                file beside it; labels: "face". Results: one
//                                box per face scoring above the threshold,
//                                after overlap suppression, best first.
//   "ssdlite-mobilenet-v2-hands" model file: a detector file of ours; box
//                                priors file: normalised (centre, size) boxes;
//                                labels: "hand". Results: skin-coloured
//                                regions that fill a prior, after the
//                                threshold and overlap suppression.
// Boxes are in pixels of the execution window (right and bottom exclusive).
//
// The hardware, performance, flag and buffer-strategy arguments are accepted
// and ignored: every network runs on the calling thread's CPU.

// Symbols of the library keep default visibility; everything else is hidden.
#define KYV_QCSNPE_EXPORT __attribute__((visibility("default")))

extern "C" {

// Loads a network. model, labels and boxPriors are file paths (boxPriors may
// be empty when the type needs none), type one of the four names above;
// layers and dims are recorded only. Returns the network's handle, or null
// (one error line) for an unknown type, an empty or unreadable path, or a
// file that is truncated, oversized or malformed. Any thread.
KYV_QCSNPE_EXPORT void* load(const char* model, const char* labels, const char* boxPriors, const char* type,
           std::vector<std::string> layers, std::vector<unsigned long> dims, int hw, int performance,
           bool flag, int bufferStrategy, bool logging);

// Turns the handle's debug lines on or off. A null handle is ignored.
KYV_QCSNPE_EXPORT void setLogging(void* handle, bool on);

// Runs the network on the window (left, top, width, height) of inputs[0], an
// RGBA8888 image whose rows are stride pixels apart; outputs and tensors are
// not used. Returns 0 and keeps the results for getResults(), or a non-zero
// kyv status (one error line, the previous results dropped):
// KYV_OBJECT_MISSING for a null handle or no input buffer,
// KYV_INVALID_OPERATION for a window with a side <= 0, a negative offset, a
// stride narrower than left + width, or one that reaches past the buffer;
// KYV_CANCELED, without a line, once the handle was cancelled.
KYV_QCSNPE_EXPORT int32_t execute(void* handle, std::vector<kyv::sp<kyv::KyvAdvBuffer>> inputs,
                std::vector<kyv::sp<kyv::KyvAdvBuffer>> outputs, int width, int height, int left, int top,
                int stride, const std::vector<std::string>& tensors, float threshold);

// The results of the last successful execute: a new record allocated with
// new, owned by the caller, who releases it with delete. Null for a null
// handle or when the last execute failed or none ran. Model, version and
// timestamp are left for the caller to set; status is 0; every entry's box
// is in window pixels.
KYV_QCSNPE_EXPORT kyv::Kyv_Model_Results_t* getResults(void* handle);

// Any thread, while the handle is loaded (not during or after its unload).
// The execute in flight on the handle ends at the network's next layer
// boundary, and every later one at once, with KYV_CANCELED and no results;
// the handle is good only for unload afterwards. Returns at once. Null is
// ignored.
KYV_QCSNPE_EXPORT void cancel(void* handle);

// Releases the network; the handle is invalid afterwards. Null is ignored.
KYV_QCSNPE_EXPORT void unload(void* handle);

}  // extern "C"

// Pointer types of the entry points, for a table filled by dlsym.
using KyvQcSnpeLoadFn = decltype(&load);
using KyvQcSnpeSetLoggingFn = decltype(&setLogging);
using KyvQcSnpeExecuteFn = decltype(&execute);
using KyvQcSnpeGetResultsFn = decltype(&getResults);
using KyvQcSnpeUnloadFn = decltype(&unload);
using KyvQcSnpeCancelFn = decltype(&cancel);
