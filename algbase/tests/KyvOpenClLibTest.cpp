// The OpenCL loader over the system's library: the table, and GPU requests answered on a platform without a GPU.
#include "KyvOpenClLib.h"

#include <gtest/gtest.h>

#include <vector>

namespace kyv {
namespace {

// Every slot of the table, in table order.
std::vector<const void*> slots(const KyvOpenClFuncTable_t& t) {
    // The entries have different function types, so each is cast to const void* to fit one vector
    // and be compared with null in a loop. A slot added to the table has to be added here too, and
    // the expected count in the test below raised.
    return {reinterpret_cast<const void*>(t.clGetPlatformIDs),
            reinterpret_cast<const void*>(t.clGetPlatformInfo),
            reinterpret_cast<const void*>(t.clGetDeviceIDs),
            reinterpret_cast<const void*>(t.clCreateContextFromType),
            reinterpret_cast<const void*>(t.clGetContextInfo),
            reinterpret_cast<const void*>(t.clCreateCommandQueue),
            reinterpret_cast<const void*>(t.clCreateProgramWithSource),
            reinterpret_cast<const void*>(t.clBuildProgram),
            reinterpret_cast<const void*>(t.clGetProgramBuildInfo),
            reinterpret_cast<const void*>(t.clCreateKernel),
            reinterpret_cast<const void*>(t.clCreateBuffer),
            reinterpret_cast<const void*>(t.clSetKernelArg),
            reinterpret_cast<const void*>(t.clEnqueueNDRangeKernel),
            reinterpret_cast<const void*>(t.clEnqueueMapBuffer),
            reinterpret_cast<const void*>(t.clEnqueueUnmapMemObject),
            reinterpret_cast<const void*>(t.clEnqueueFillBuffer),
            reinterpret_cast<const void*>(t.clFinish),
            reinterpret_cast<const void*>(t.clReleaseKernel),
            reinterpret_cast<const void*>(t.clReleaseMemObject),
            reinterpret_cast<const void*>(t.clReleaseProgram),
            reinterpret_cast<const void*>(t.clReleaseCommandQueue),
            reinterpret_cast<const void*>(t.clReleaseContext)};
}

// A second get() must return the same address, which shows that the container keeps one table and
// callers may hold on to the pointer.
TEST(KyvOpenClLibTest, ContainerGet_FillsEveryEntryOnce) {
    KyvOpenClFuncTable_t* table = KyvOpenClLibContainer::get();
    ASSERT_NE(table, nullptr);
    const std::vector<const void*> entries = slots(*table);
    // Guards the hand-written list in slots() against a dropped line; the loop below checks only
    // what that list contains.
    ASSERT_EQ(entries.size(), 22u);
    for (size_t i = 0; i < entries.size(); ++i) EXPECT_NE(entries[i], nullptr) << "slot " << i;
    EXPECT_EQ(KyvOpenClLibContainer::get(), table);
}

TEST(KyvOpenClLibTest, GpuRequests_AreAnsweredWithTheFirstPlatformsDevice) {
    KyvOpenClFuncTable_t* cl = KyvOpenClLibContainer::get();
    ASSERT_NE(cl, nullptr);
    cl_platform_id platform = nullptr;
    cl_uint platforms = 0;
    // There is room for one id, so the call stores the first platform, while platforms receives
    // the number available and may be larger than 1.
    ASSERT_EQ(cl->clGetPlatformIDs(1, &platform, &platforms), CL_SUCCESS);
    ASSERT_GE(platforms, 1u);

    cl_device_id device = nullptr;
    ASSERT_EQ(cl->clGetDeviceIDs(platform, CL_DEVICE_TYPE_GPU, 1, &device, nullptr), CL_SUCCESS);
    ASSERT_NE(device, nullptr);

    // Held until the test ends, so creating, querying and releasing the context all happen under
    // the process's OpenCL setup lock.
    std::lock_guard<std::mutex> lock(kyvOpenClSetupLock());
    // Property names and values alternate, and the closing 0 ends the list.
    const cl_context_properties properties[] = {CL_CONTEXT_PLATFORM,
                                                reinterpret_cast<cl_context_properties>(platform), 0};
    // Starts as an error code, so the check below passes only if the call really writes
    // CL_SUCCESS.
    cl_int error = CL_INVALID_VALUE;
    cl_context context = cl->clCreateContextFromType(properties, CL_DEVICE_TYPE_GPU, nullptr, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    ASSERT_NE(context, nullptr);
    cl_device_id contextDevice = nullptr;
    // The buffer holds exactly one device id. OpenCL answers CL_INVALID_VALUE when the result does
    // not fit, so success also shows that the context has a single device.
    EXPECT_EQ(cl->clGetContextInfo(context, CL_CONTEXT_DEVICES, sizeof(contextDevice), &contextDevice, nullptr),
              CL_SUCCESS);
    EXPECT_EQ(contextDevice, device);
    EXPECT_EQ(cl->clReleaseContext(context), CL_SUCCESS);
}

}  // namespace
}  // namespace kyv
