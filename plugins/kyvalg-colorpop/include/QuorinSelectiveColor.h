// QuorinSelectiveColor: the selective-colour engine on OpenCL (one per wrapper) and the process-wide chroma histogram.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include "KyvAlgExport.h"
#include "KyvAlgorithmIds.h"
#include "KyvOpenClLib.h"
#include "Kyv_TEvent_t.h"

namespace kyv {

// Turns a 4:2:0 frame grey except where a pixel's chroma lies near the
// selected colour. The chroma pairs are expanded into two full-resolution
// OpenCL buffers (first byte of a pair: Cr, second: Cb); the kernel
// compute_mask marks the pixels whose squared distance to the selection is
// below the threshold, apply_mask writes 127 into both chroma samples of the
// others, and the masked chroma goes back into the output's pairs (2 x 2
// means) with the input's luma.
//
// The mask is computed only when one cell of the process-wide 16 x 16 chroma
// histogram holds more than a tenth of the sampling region's pixels; the
// preview engine (28) refills the histogram from a 50 x 30 region of each
// frame (the frame centre, or under the user's last touch), the capture
// engine (12) uses what the preview filled last.
//
// Threads: an engine is used by one thread at a time (its wrapper's owner).
// Engines on different threads share only the histogram, under mHistLock,
// the OpenCL set-up lock (kyvOpenClSetupLock) while they create or release
// OpenCL objects, and the run lock (kyvOpenClRunLock) while their kernels
// run: two engines' kernels never run at once.
class KYV_ALG_EXPORT QuorinSelectiveColor {
public:
    // One frame: width x height luma at stride, chroma pairs at half
    // resolution, rows stride bytes apart.
    struct ZSLBuffers_t {
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t stride = 0;
        uint8_t* luma = nullptr;
        uint8_t* chroma = nullptr;
    };

    static constexpr int32_t kRegionWidth = 50;
    static constexpr int32_t kRegionHeight = 30;
    static constexpr size_t kHistogramCells = 256;
    using Histogram = std::array<int32_t, kHistogramCells>;

    explicit QuorinSelectiveColor(Kyv_algorithms_e id);
    // Releases the OpenCL objects when the OpenCL library is loaded.
    ~QuorinSelectiveColor();
    QuorinSelectiveColor(const QuorinSelectiveColor&) = delete;
    QuorinSelectiveColor& operator=(const QuorinSelectiveColor&) = delete;

    // Sets OpenCL up for the geometry when it is not set up for it, and, for
    // the preview engine, places the sampling region under the touch (inside
    // the frame). False when the set-up failed (nothing left set up). A new
    // width, height or stride while set up fails once ("context already set")
    // and releases the old objects; the next call sets up afresh.
    bool init(int width, int height, int stride, Kyv_TEvent_t event);
    bool init_cl();
    void deinit_cl();

    // Fills the histogram from the sampling region of two full-resolution
    // chroma planes (rows stride bytes apart) at the region's corner.
    void computeHistogram(unsigned char* first, unsigned char* second, unsigned, unsigned, unsigned stride,
                          unsigned regionWidth, unsigned regionHeight);
    // Clears the mask and, when the histogram has a dominant cell, computes
    // it. 0, or -1 when an OpenCL call failed. This and the two enqueues:
    // under kyvOpenClRunLock, held to the clFinish after them.
    int computeMask(unsigned long n, unsigned regionWidth, unsigned regionHeight, float threshold, float uCenter,
                    float vCenter);
    int enqueueComputeMaskKernel(unsigned long n, float threshold, float uCenter, float vCenter);
    int enqueueApplyMaskKernel(unsigned long n);
    // in through the mask into out (out's planes may be in's). 0; -1 when
    // not set up, when in does not have the set-up geometry, or when an
    // OpenCL call failed (out is then not written, or only partly when the
    // final read-back failed half way).
    int processImages(ZSLBuffers_t& in, ZSLBuffers_t& out, float threshold, float luma, float uCenter,
                      float vCenter);

    bool isSetUp() const { return mSetUp; }
    // Top-left pixel of the sampling region.
    int32_t regionX() const { return mRegionX; }
    int32_t regionY() const { return mRegionY; }
    // Any thread. A copy of the process-wide histogram, taken under its lock.
    static Histogram copyHistogram();
    // Any thread. Sets the histogram (tests and a process that starts over).
    static void setHistogram(const Histogram& histogram);

private:
    // The region's corner kept inside the frame.
    void clampRegion();
    // Unmaps the mapped ones of two buffers; false when an unmap failed.
    bool unmapBoth(KyvOpenClFuncTable_t* cl, void* first, void* second);

    int32_t mWidth = 0;
    int32_t mHeight = 0;
    int32_t mStride = 0;
    bool mSetUp = false;
    Kyv_algorithms_e mAlgorithmId;
    int32_t mRegionWidth = kRegionWidth;
    int32_t mRegionHeight = kRegionHeight;
    int32_t mRegionX = 0;
    int32_t mRegionY = 0;
    cl_context mContext = nullptr;
    cl_command_queue mCommandQueue = nullptr;
    cl_kernel mComputeMaskKernel = nullptr;
    cl_kernel mApplyMaskKernel = nullptr;
    cl_mem mFirstChromaBuffer = nullptr;
    cl_mem mSecondChromaBuffer = nullptr;
    cl_mem mMaskBuffer = nullptr;
    cl_program mProgram = nullptr;

    // Cell (first & 0xF0) | (second >> 4) counts the region's samples of
    // that chroma; zero when the plug-in is loaded. Guarded by mHistLock, a
    // leaf lock.
    static Histogram mHist;
    static std::mutex mHistLock;
};

}  // namespace kyv
