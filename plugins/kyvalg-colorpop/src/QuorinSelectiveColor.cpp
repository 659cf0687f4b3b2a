// QuorinSelectiveColor: OpenCL set-up and release, the sampling region, the histogram, the mask kernels and the frame's round trip.
//
// Runs on its wrapper's owner thread (snapshot processing for the capture
// engine, the preview handler for the preview engine). Writes the output
// frame's planes and, for the preview engine, the process-wide histogram.
#include "QuorinSelectiveColor.h"

#include <algorithm>
#include <string>
#include <vector>

// Keeps colour only where a pixel's chroma lies near the selected one and turns the rest grey,
// with two OpenCL kernels. init must succeed first: it fixes the geometry, builds the OpenCL
// objects and places the sampling region. processImages then expands the chroma to full
// resolution, masks it on the device and subsamples it into the output. A preview engine also
// counts the colours of its region in a histogram shared by the whole process. computeMask
// launches the mask kernel only if one histogram cell holds over a tenth of the region; otherwise
// the mask stays zero and the whole frame goes grey.
#define LOG_TAG "KYV_QuorinSelectiveColor"
#include "KyvCvUtils.h"
#include "KyvLog.h"

namespace kyv {
namespace {

// The program: each work item handles bytes 4i to 4i + 3 of every buffer.
// compute_mask keeps (255) the pixels whose squared chroma distance to the
// selection is below the threshold; apply_mask makes the others neutral (127).
constexpr const char* kProgramSource =
        "__kernel void compute_mask(__global const uchar* u_buf, __global const uchar* v_buf,\n"
        "                           __global uchar* mask_buf, float uCenter, float vCenter, float threshold) {\n"
        "    size_t i = get_global_id(0);\n"
        "    float4 du = convert_float4(vload4(i, u_buf)) / 255.0f - (float4)(uCenter);\n"
        "    float4 dv = convert_float4(vload4(i, v_buf)) / 255.0f - (float4)(vCenter);\n"
        "    int4 keep = isless(du * du + dv * dv, (float4)(threshold));\n"
        "    vstore4(convert_uchar4(keep & (int4)(255)), i, mask_buf);\n"
        "}\n"
        "__kernel void apply_mask(__global uchar* u_buf, __global uchar* v_buf, __global const uchar* mask_buf) {\n"
        "    size_t i = get_global_id(0);\n"
        "    uchar4 mask = vload4(i, mask_buf);\n"
        "    uchar4 grey = (uchar4)(127) & ~mask;\n"
        "    vstore4((vload4(i, u_buf) & mask) | grey, i, u_buf);\n"
        "    vstore4((vload4(i, v_buf) & mask) | grey, i, v_buf);\n"
        "}\n";
// Relaxed maths lets the device round differently from plain C++ loops, so a distance right at the
// threshold may fall on either side.
constexpr const char* kBuildOptions = " -cl-fast-relaxed-math -DQC_OPT -cl-mad-enable ";
constexpr size_t kBuildLogBytes = 2048;
// Room for a platform's version text, its terminator included.
constexpr size_t kPlatformVersionBytes = 32;
// How far a touch may map outside the frame before the corner is clamped
// (keeps the float-to-int conversion in range for any event).
constexpr float kMappedLimit = 1 << 24;

// Rounds up to a multiple of 4: 15 becomes 16, and 16 stays 16. The kernels load and store four
// bytes at a time, so the last work item can reach up to three bytes past the frame.
size_t roundedBytes(size_t n) { return (n + 3) & ~static_cast<size_t>(3); }

}  // namespace

// One histogram for all engines: a capture engine never fills it and decides by what the last
// preview frame or setHistogram left. While it is all zero no cell can exceed the limit, so frames
// come out grey.
QuorinSelectiveColor::Histogram QuorinSelectiveColor::mHist{};
std::mutex QuorinSelectiveColor::mHistLock;

// No OpenCL work happens here; the objects are made by the first init.
QuorinSelectiveColor::QuorinSelectiveColor(Kyv_algorithms_e id) : mAlgorithmId(id) {
    if (id == KYV_ALGO_SELECTIVE_COLOR_PREVIEW) {
        KYV_LOGD("%s: KYV_QUORIN_SELECTIVE_COLOR_PREVIEW_ALG", "QuorinSelectiveColor");
    } else if (id == KYV_ALGO_SELECTIVE_COLOR) {
        KYV_LOGD("%s: KYV_QUORIN_SELECTIVE_COLOR_CAPTURE_ALG", "QuorinSelectiveColor");
    }
}

QuorinSelectiveColor::~QuorinSelectiveColor() {
    // Objects exist only when the library was loaded; none: nothing to load for.
    const bool anyObject = mContext != nullptr || mCommandQueue != nullptr || mProgram != nullptr ||
                           mComputeMaskKernel != nullptr || mApplyMaskKernel != nullptr ||
                           mFirstChromaBuffer != nullptr || mSecondChromaBuffer != nullptr || mMaskBuffer != nullptr;
    if (anyObject && KyvOpenClLibContainer::get() != nullptr) deinit_cl();
}

// Returns a copy, so the caller can scan it without holding the lock.
QuorinSelectiveColor::Histogram QuorinSelectiveColor::copyHistogram() {
    std::lock_guard<std::mutex> lock(mHistLock);
    return mHist;
}

void QuorinSelectiveColor::setHistogram(const Histogram& histogram) {
    std::lock_guard<std::mutex> lock(mHistLock);
    mHist = histogram;
}

// Expects the region's size to be set already. The inner max keeps the upper bound from falling
// below 0, since std::clamp is undefined when its bounds are reversed.
void QuorinSelectiveColor::clampRegion() {
    mRegionX = std::clamp(mRegionX, 0, std::max(0, mWidth - mRegionWidth));
    mRegionY = std::clamp(mRegionY, 0, std::max(0, mHeight - mRegionHeight));
}

bool QuorinSelectiveColor::init(int width, int height, int stride, Kyv_TEvent_t event) {
    // Besides refusing empty frames, this keeps mWidth and mHeight nonzero for the divisions in
    // the touch mapping.
    if (width <= 0 || height <= 0 || stride < width) {
        KYV_LOGE("%s: Error: frame %dx%d stride %d", "init", width, height, stride);
        return false;
    }
    // The buffers are sized for one geometry: any change sets up afresh, in
    // this call (a larger stride would overrun the old buffers).
    // A new geometry finds the objects of the old one still there: init_cl
    // refuses, everything is released, and the next call sets up afresh.
    if (!mSetUp || width != mWidth || height != mHeight || stride != mStride) {
        // Cleared before the fields change, so processImages refuses to run unless init_cl
        // succeeds for the new geometry.
        mSetUp = false;
        mWidth = width;
        mHeight = height;
        mStride = stride;
        // A frame smaller than the region shrinks it, so computeHistogram never samples outside
        // the planes.
        mRegionWidth = std::min(kRegionWidth, width);
        mRegionHeight = std::min(kRegionHeight, height);
        // mRegionX and mRegionY are the region's top-left corner, so it extends right and down
        // from the frame's centre until clampRegion pulls it in.
        mRegionX = width / 2;
        mRegionY = height / 2;
        clampRegion();
        mSetUp = init_cl();
        if (!mSetUp) {
            KYV_LOGE("%s Error initializing", "init");
            // init_cl leaves behind whatever it made before failing. Without this release the next
            // attempt would find the context and refuse again.
            deinit_cl();
            return false;
        }
    }
    // A capture engine samples nothing; it uses the region's size only for the limit in
    // computeMask.
    if (mAlgorithmId != KYV_ALGO_SELECTIVE_COLOR_PREVIEW) return true;
    KYV_LOGD("%s RECENT TOUCH_ROI orig (x,y)=(%d %d) width,height=%d %d", "init", event.x, event.y, event.xSize,
             event.ySize);
    // No touch, or a touch without the size of the view it was made in
    // (nothing to map it with): the frame centre.
    if ((event.x == 0 && event.y == 0) || event.xSize <= 0 || event.ySize <= 0) {
        mRegionX = mWidth / 2;
        mRegionY = mHeight / 2;
        clampRegion();
        return true;
    }
    // View pixels per frame pixel. A view 1280 wide over a frame 640 wide gives sx = 2, so a touch
    // at x = 500 maps to 250 and the corner px is 190.
    const float sx = static_cast<float>(event.xSize) / static_cast<float>(mWidth);
    const float sy = static_cast<float>(event.ySize) / static_cast<float>(mHeight);
    const float fx = std::clamp(static_cast<float>(event.x) / sx, -kMappedLimit, kMappedLimit);
    const float fy = std::clamp(static_cast<float>(event.y) / sy, -kMappedLimit, kMappedLimit);
    const int32_t px = static_cast<int32_t>(fx) - 60;
    const int32_t py = static_cast<int32_t>(fy) - 45;
    if (px != mRegionX && py != mRegionY) {
        mRegionX = px;
        mRegionY = py;
    }
    // A touch near an edge can put the corner outside the frame: a mapped x of 20 gives -40, which
    // becomes 0.
    clampRegion();
    return true;
}

// Builds each object from the ones before it: context, queue, program, kernels, then buffers sized
// from mHeight and mStride. It returns at the first failure without releasing anything; init does
// that through deinit_cl.
bool QuorinSelectiveColor::init_cl() {
    KyvOpenClFuncTable_t* cl = KyvOpenClLibContainer::get();
    if (cl == nullptr) return false;  // fails like any other set-up step
    // deinit_cl takes this same non-recursive mutex, so it must not be called from inside this
    // method.
    std::lock_guard<std::mutex> setupLock(kyvOpenClSetupLock());
    // Going on would overwrite live handles, and the old objects could no longer be released.
    if (mContext != nullptr) {
        KYV_LOGE("%s: Error: context already set", "init_cl");
        return false;
    }
    cl_uint platformCount = 0;
    cl_int error = cl->clGetPlatformIDs(0, nullptr, &platformCount);
    // The first call only asks for the count, which stays 0 if that call fails, so the vector is
    // then empty.
    std::vector<cl_platform_id> platforms(platformCount);
    if (error == CL_SUCCESS && platformCount > 0) {
        error = cl->clGetPlatformIDs(platformCount, platforms.data(), nullptr);
    }
    if (error != CL_SUCCESS) {
        KYV_LOGE("%s: Unable to query number of devices available: %d", "init_cl", error);
        return false;
    }
    // From here on platforms[0] exists.
    if (platformCount == 0) {
        KYV_LOGE("%s: Error: No device found", "init_cl");
        return false;
    }
    for (cl_platform_id platform : platforms) {
        // A text that does not fit is refused by OpenCL and leaves the
        // buffer empty; the line is written either way.
        char version[kPlatformVersionBytes] = {};
        (void)cl->clGetPlatformInfo(platform, CL_PLATFORM_VERSION, sizeof(version), version, nullptr);
        // Keeps the text terminated for %s even if all bytes were filled.
        version[sizeof(version) - 1] = '\0';
        KYV_LOGD("%s: Platform version found: %s", "init_cl", version);
    }
    cl_device_id device = nullptr;
    // Only the first platform is tried, and only for a GPU; there is no fallback to another device
    // type.
    error = cl->clGetDeviceIDs(platforms[0], CL_DEVICE_TYPE_GPU, 1, &device, nullptr);
    if (error != CL_SUCCESS) {
        KYV_LOGE("%s: Error getting device id: %d", "init_cl", error);
        return false;
    }
    // A list of name and value pairs ended by 0, tying the context to the platform the device came
    // from.
    const cl_context_properties properties[] = {CL_CONTEXT_PLATFORM,
                                                reinterpret_cast<cl_context_properties>(platforms[0]), 0};
    mContext = cl->clCreateContextFromType(properties, CL_DEVICE_TYPE_GPU, nullptr, nullptr, &error);
    if (mContext == nullptr || error != CL_SUCCESS) {
        KYV_LOGE("%s: Error creating context: %d", "init_cl", error);
        return false;
    }
    // The context was made by device type, so its device is read back: the queue and the build
    // need one that belongs to it. There is room for a single device, and a context with more
    // makes this query fail.
    error = cl->clGetContextInfo(mContext, CL_CONTEXT_DEVICES, sizeof(device), &device, nullptr);
    if (error != CL_SUCCESS) {
        KYV_LOGE("%s: Error getting context info: %d", "init_cl", error);
        return false;
    }
    // Out-of-order execution is not requested, so commands run in the order they are enqueued. The
    // mask clearing, compute_mask and apply_mask depend on this, as no events link them.
    mCommandQueue = cl->clCreateCommandQueue(mContext, device, CL_QUEUE_PROFILING_ENABLE, &error);
    if (mCommandQueue == nullptr || error != CL_SUCCESS) {
        KYV_LOGE("%s: Error creating command queue: %d", "init_cl", error);
        return false;
    }
    const char* source = kProgramSource;
    const size_t sourceLength = std::char_traits<char>::length(kProgramSource);
    mProgram = cl->clCreateProgramWithSource(mContext, 1, &source, &sourceLength, &error);
    if (mProgram == nullptr || error != CL_SUCCESS) {
        KYV_LOGE("%s: Error creating program: %d", "init_cl", error);
        return false;
    }
    // Without a callback the build is finished when the call returns, so kernels can be created
    // straight after.
    error = cl->clBuildProgram(mProgram, 1, &device, kBuildOptions, nullptr, nullptr);
    if (error != CL_SUCCESS) {
        // The extra byte is never offered to OpenCL and stays zero, so the log is terminated even
        // when it fills the rest.
        std::vector<char> buildLog(kBuildLogBytes + 1, '\0');
        cl->clGetProgramBuildInfo(mProgram, device, CL_PROGRAM_BUILD_LOG, kBuildLogBytes, buildLog.data(), nullptr);
        KYV_LOGE("Error building program: %d", error);
        KYV_LOGD("%s", buildLog.data());
        return false;
    }
    mComputeMaskKernel = cl->clCreateKernel(mProgram, "compute_mask", &error);
    if (mComputeMaskKernel == nullptr || error != CL_SUCCESS) {
        KYV_LOGE("%s:%d Error creating kernel %d", "init_cl", 195, error);
        return false;
    }
    mApplyMaskKernel = cl->clCreateKernel(mProgram, "apply_mask", &error);
    if (mApplyMaskKernel == nullptr || error != CL_SUCCESS) {
        KYV_LOGE("%s:%d Error creating kernel %d", "init_cl", 201, error);
        return false;
    }
    // Row padding is included, since the kernels run over whole rows of stride bytes. Five rows of
    // stride 3 make 15 bytes, rounded to 16.
    const size_t bytes = roundedBytes(static_cast<size_t>(mHeight) * static_cast<size_t>(mStride));
    // step only goes into the error line, where it tells which buffer failed.
    struct BufferStep {
        cl_mem* buffer;
        cl_mem_flags flags;
        int step;
    };
    // The chroma buffers ask for host-accessible memory because processImages maps them twice per
    // frame; the mask is never mapped.
    const BufferStep steps[] = {{&mFirstChromaBuffer, CL_MEM_READ_WRITE | CL_MEM_ALLOC_HOST_PTR, 212},
                                {&mSecondChromaBuffer, CL_MEM_READ_WRITE | CL_MEM_ALLOC_HOST_PTR, 220},
                                {&mMaskBuffer, CL_MEM_READ_WRITE, 228}};
    for (const BufferStep& step : steps) {
        *step.buffer = cl->clCreateBuffer(mContext, step.flags, bytes, nullptr, &error);
        if (*step.buffer == nullptr || error != CL_SUCCESS) {
            KYV_LOGE("%s:%d Error allocating buffer %d", "init_cl", step.step, error);
            return false;
        }
    }
    return true;
}

// Can be called on a partial set-up or twice in a row, since null handles are skipped and released
// ones set to null.
void QuorinSelectiveColor::deinit_cl() {
    KyvOpenClFuncTable_t* cl = KyvOpenClLibContainer::get();
    if (cl == nullptr) return;  // nothing was made without the library
    std::lock_guard<std::mutex> setupLock(kyvOpenClSetupLock());
    // Waits for queued kernels before the objects they use are released.
    if (mCommandQueue != nullptr) cl->clFinish(mCommandQueue);
    // Takes the handle by reference so that the member itself is cleared.
    auto release = [](auto& object, auto releaser) {
        if (object != nullptr) releaser(object);
        object = nullptr;
    };
    release(mComputeMaskKernel, cl->clReleaseKernel);
    release(mApplyMaskKernel, cl->clReleaseKernel);
    release(mFirstChromaBuffer, cl->clReleaseMemObject);
    release(mSecondChromaBuffer, cl->clReleaseMemObject);
    release(mMaskBuffer, cl->clReleaseMemObject);
    release(mProgram, cl->clReleaseProgram);
    release(mCommandQueue, cl->clReleaseCommandQueue);
    release(mContext, cl->clReleaseContext);
}

// Counts the region's colours from the mapped full-resolution planes. The lock is held from
// clearing to the last count, so copyHistogram never sees a half-filled histogram.
void QuorinSelectiveColor::computeHistogram(unsigned char* first, unsigned char* second, unsigned, unsigned,
                                            unsigned stride, unsigned regionWidth, unsigned regionHeight) {
    std::lock_guard<std::mutex> lock(mHistLock);
    mHist.fill(0);
    for (unsigned r = 0; r < regionHeight; ++r) {
        // clampRegion has kept the corner at 0 or more and the region inside the frame, so these
        // offsets stay within the planes.
        const size_t row = static_cast<size_t>(stride) * static_cast<size_t>(mRegionY + static_cast<int32_t>(r));
        for (unsigned c = 0; c < regionWidth; ++c) {
            const size_t p = row + static_cast<size_t>(mRegionX) + c;
            // The upper four bits of each sample form one of 256 cells: first 0x9C and second 0x57
            // give 0x90 | 0x05 = 0x95.
            ++mHist[(first[p] & 0xF0) | (second[p] >> 4)];
        }
    }
}

// Enqueues the clearing of the mask and, when a colour dominates the sampled region, the kernel
// that fills it. Nothing is waited for here; processImages finishes the queue.
int QuorinSelectiveColor::computeMask(unsigned long n, unsigned regionWidth, unsigned regionHeight, float threshold,
                                      float uCenter, float vCenter) {
    KyvOpenClFuncTable_t* cl = KyvOpenClLibContainer::get();
    if (cl == nullptr) return -1;
    const uint8_t zero = 0;
    // Needed each frame, as apply_mask runs even when compute_mask does not and would otherwise
    // use the previous frame's mask. The rounded size also covers the bytes the last work item
    // touches.
    const cl_int error = cl->clEnqueueFillBuffer(mCommandQueue, mMaskBuffer, &zero, sizeof(zero), 0,
                                                 roundedBytes(n), 0, nullptr, nullptr);
    if (error != CL_SUCCESS) {
        KYV_LOGE("%s: Error %d clearing the mask", "computeMask", error);
        return -1;
    }
    // A tenth of the region, fraction dropped: 100 x 100 samples give 1000, so a cell needs at
    // least 1001. The product is taken in double.
    const int32_t limit = static_cast<int32_t>(static_cast<double>(regionWidth) * regionHeight * 0.1);
    // One copy of the whole histogram: a preview refilling it meanwhile
    // cannot hand this frame cells of two different frames.
    const Histogram histogram = copyHistogram();
    // Only the counts matter here; the cell's colour is not compared with the selection.
    const bool dominant = std::any_of(histogram.begin(), histogram.end(), [limit](int32_t c) { return c > limit; });
    // Every launch would write the same mask: one is enough.
    return dominant ? enqueueComputeMaskKernel(n, threshold, uCenter, vCenter) : 0;
}

int QuorinSelectiveColor::enqueueComputeMaskKernel(unsigned long n, float threshold, float uCenter, float vCenter) {
    KyvOpenClFuncTable_t* cl = KyvOpenClLibContainer::get();
    if (cl == nullptr || mComputeMaskKernel == nullptr) return -1;
    cl_int error = cl->clSetKernelArg(mComputeMaskKernel, 0, sizeof(cl_mem), &mFirstChromaBuffer);
    // OpenCL errors are nonzero, so OR keeps a failure from any call; the logged number may
    // combine several codes.
    error |= cl->clSetKernelArg(mComputeMaskKernel, 1, sizeof(cl_mem), &mSecondChromaBuffer);
    error |= cl->clSetKernelArg(mComputeMaskKernel, 2, sizeof(cl_mem), &mMaskBuffer);
    // The indices follow the kernel's parameter list, where both centres come before the
    // threshold, unlike in this method's own.
    error |= cl->clSetKernelArg(mComputeMaskKernel, 3, sizeof(float), &uCenter);
    error |= cl->clSetKernelArg(mComputeMaskKernel, 4, sizeof(float), &vCenter);
    error |= cl->clSetKernelArg(mComputeMaskKernel, 5, sizeof(float), &threshold);
    if (error != CL_SUCCESS) {
        KYV_LOGE("%s: Error %d setting args", "enqueueComputeMaskKernel", error);
        return -1;
    }
    // One work item per four bytes, rounded up: n = 15 gives 4 items, which touch 16 bytes, the
    // size roundedBytes allocated.
    const size_t global = (n + 3) / 4;
    error = cl->clEnqueueNDRangeKernel(mCommandQueue, mComputeMaskKernel, 1, nullptr, &global, nullptr, 0, nullptr,
                                       nullptr);
    if (error != CL_SUCCESS) {
        KYV_LOGE("%s: Error %d enqueuing opencl kernel", "enqueueComputeMaskKernel", error);
        return -1;
    }
    return 0;
}

// Rewrites both chroma buffers in place. A mask byte of 255 keeps the sample; for 0 the kernel
// computes (s & 0) | (127 & 255) = 127.
int QuorinSelectiveColor::enqueueApplyMaskKernel(unsigned long n) {
    KyvOpenClFuncTable_t* cl = KyvOpenClLibContainer::get();
    if (cl == nullptr || mApplyMaskKernel == nullptr) return -1;
    cl_int error = cl->clSetKernelArg(mApplyMaskKernel, 0, sizeof(cl_mem), &mFirstChromaBuffer);
    error |= cl->clSetKernelArg(mApplyMaskKernel, 1, sizeof(cl_mem), &mSecondChromaBuffer);
    error |= cl->clSetKernelArg(mApplyMaskKernel, 2, sizeof(cl_mem), &mMaskBuffer);
    if (error != CL_SUCCESS) {
        KYV_LOGE("%s: Error %d setting args", "enqueueApplyMaskKernel", error);
        return -1;
    }
    // The same count as for compute_mask, so every mask byte written is also applied.
    const size_t global = (n + 3) / 4;
    error = cl->clEnqueueNDRangeKernel(mCommandQueue, mApplyMaskKernel, 1, nullptr, &global, nullptr, 0, nullptr,
                                       nullptr);
    if (error != CL_SUCCESS) {
        KYV_LOGE("%s: Error %d enqueuing opencl kernel", "enqueueApplyMaskKernel", error);
        return -1;
    }
    return 0;
}

// Accepts null for a buffer that was not mapped, so it can clean up after only one of two mappings
// worked.
bool QuorinSelectiveColor::unmapBoth(KyvOpenClFuncTable_t* cl, void* first, void* second) {
    bool ok = true;
    if (first != nullptr) {
        ok = cl->clEnqueueUnmapMemObject(mCommandQueue, mFirstChromaBuffer, first, 0, nullptr, nullptr) ==
                     CL_SUCCESS &&
             ok;
    }
    if (second != nullptr) {
        // The call stands before && ok, so the second buffer is unmapped even if the first one
        // failed.
        ok = cl->clEnqueueUnmapMemObject(mCommandQueue, mSecondChromaBuffer, second, 0, nullptr, nullptr) ==
                     CL_SUCCESS &&
             ok;
    }
    if (!ok) KYV_LOGE("%s: Error unmapping the chroma buffers", "processImages");
    return ok;
}

// Maps the chroma buffers to fill them, unmaps them, runs the kernels, then maps them again to
// read the result. Returns 0 on success and -1 on any failure.
int QuorinSelectiveColor::processImages(ZSLBuffers_t& in, ZSLBuffers_t& out, float threshold, float luma,
                                        float uCenter, float vCenter) {
    (void)luma;  // the mask compares chroma only
    if (!mSetUp) return -1;
    KyvOpenClFuncTable_t* cl = KyvOpenClLibContainer::get();
    if (cl == nullptr) return -1;
    // The buffers and region fit only the geometry given to init. Only in carries sizes that are
    // tested; out is written with in's stride, so the caller must make sure the layouts match.
    if (in.width != static_cast<uint32_t>(mWidth) || in.height != static_cast<uint32_t>(mHeight) ||
        in.stride != static_cast<uint32_t>(mStride) || in.luma == nullptr || in.chroma == nullptr ||
        out.luma == nullptr || out.chroma == nullptr) {
        KYV_LOGE("%s: Error: frame %ux%u stride %u is not the set-up %dx%d stride %d", "processImages", in.width,
                 in.height, in.stride, mWidth, mHeight, mStride);
        return -1;
    }
    const size_t n = static_cast<size_t>(in.height) * in.stride;
    cl_int firstError = CL_SUCCESS;
    cl_int secondError = CL_SUCCESS;
    // The blocking map makes the pointer usable on return. Invalidation drops the old contents, so
    // the planes hold nothing meaningful until the conversion below has filled them.
    auto* first = static_cast<uint8_t*>(cl->clEnqueueMapBuffer(mCommandQueue, mFirstChromaBuffer, CL_TRUE,
                                                               CL_MAP_WRITE_INVALIDATE_REGION, 0, n, 0, nullptr,
                                                               nullptr, &firstError));
    auto* second = static_cast<uint8_t*>(cl->clEnqueueMapBuffer(mCommandQueue, mSecondChromaBuffer, CL_TRUE,
                                                                CL_MAP_WRITE_INVALIDATE_REGION, 0, n, 0, nullptr,
                                                                nullptr, &secondError));
    if (first == nullptr || second == nullptr || firstError != CL_SUCCESS || secondError != CL_SUCCESS) {
        KYV_LOGE("%s: Error mapping the chroma buffers: %d %d", "processImages", firstError, secondError);
        // One of the two may have been mapped, and it must not stay so.
        unmapBoth(cl, first, second);
        return -1;
    }
    // in.luma is given as both source and result, so the luma needs no buffer of its own.
    KyvCvUtils::colorYCbCr420PseudoPlanarToYCbCr444Planaru8(in.luma, in.chroma, in.width, in.height, in.stride,
                                                            in.stride, in.luma, first, second, in.stride, in.stride,
                                                            in.stride);
    // Has to happen before the unmapping, which ends the pointers' validity, and before apply_mask
    // replaces samples with 127. A preview frame is thus judged by its own histogram.
    if (mAlgorithmId == KYV_ALGO_SELECTIVE_COLOR_PREVIEW) {
        computeHistogram(first, second, in.width, in.height, in.stride, static_cast<unsigned>(mRegionWidth),
                         static_cast<unsigned>(mRegionHeight));
    }
    // Kernels must not use a buffer that is still mapped for writing, so both are handed back
    // before anything is enqueued.
    if (!unmapBoth(cl, first, second)) return -1;
    int status = 0;
    cl_int finished = CL_SUCCESS;
    {
        // From the first enqueue to the finish: another engine's kernels
        // never run meanwhile (the CPU driver's shared kernel cache).
        std::lock_guard<std::mutex> runLock(kyvOpenClRunLock());
        status = computeMask(n, static_cast<unsigned>(mRegionWidth), static_cast<unsigned>(mRegionHeight),
                             threshold, uCenter, vCenter);
        if (status == 0) status = enqueueApplyMaskKernel(n);
        // Runs even after a failed step, so that nothing already enqueued is still executing when
        // the lock is released.
        finished = cl->clFinish(mCommandQueue);
    }
    // The output planes have not been touched up to this point, so a failure here leaves them as
    // they were.
    if (status != 0 || finished != CL_SUCCESS) {
        KYV_LOGE("%s: Error: the mask did not run (%d, %d); output not written", "processImages", status, finished);
        return -1;
    }
    // Mapped for reading this time, which keeps the contents the kernels wrote.
    first = static_cast<uint8_t*>(cl->clEnqueueMapBuffer(mCommandQueue, mFirstChromaBuffer, CL_TRUE, CL_MAP_READ, 0,
                                                         n, 0, nullptr, nullptr, &firstError));
    second = static_cast<uint8_t*>(cl->clEnqueueMapBuffer(mCommandQueue, mSecondChromaBuffer, CL_TRUE, CL_MAP_READ,
                                                          0, n, 0, nullptr, nullptr, &secondError));
    if (first == nullptr || second == nullptr || firstError != CL_SUCCESS || secondError != CL_SUCCESS) {
        KYV_LOGE("%s: Error mapping the chroma buffers: %d %d", "processImages", firstError, secondError);
        unmapBoth(cl, first, second);
        return -1;
    }
    // Joins the input's luma with the masked chroma, brought back to half resolution as
    // interleaved pairs.
    KyvCvUtils::colorYCbCr444PlanarToYCbCr420PseudoPlanaru8(in.luma, first, second, in.width, in.height, in.stride,
                                                            in.stride, in.stride, out.luma, out.chroma, in.stride,
                                                            in.stride);
    // A failed unmapping is reported as -1 even though the output has already been written.
    return unmapBoth(cl, first, second) ? 0 : -1;
}

}  // namespace kyv
