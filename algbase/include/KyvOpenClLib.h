// The function table of the OpenCL 1.2 library "libOpenCL.so.1", its loader and the process-wide set-up and run locks.
#pragma once

#include <cstdint>
#include <mutex>

#ifndef CL_TARGET_OPENCL_VERSION
#define CL_TARGET_OPENCL_VERSION 120
#endif
#include <CL/cl.h>

#include "KyvAlgExport.h"
#include "KyvLibLoader.h"

namespace kyv {

// The entry points the plug-ins call, in table order. Each has the OpenCL
// library's own signature.
struct KyvOpenClFuncTable_t {
    cl_int (*clGetPlatformIDs)(cl_uint, cl_platform_id*, cl_uint*) = nullptr;
    cl_int (*clGetPlatformInfo)(cl_platform_id, cl_platform_info, size_t, void*, size_t*) = nullptr;
    cl_int (*clGetDeviceIDs)(cl_platform_id, cl_device_type, cl_uint, cl_device_id*, cl_uint*) = nullptr;
    cl_context (*clCreateContextFromType)(const cl_context_properties*, cl_device_type,
                                          void(CL_CALLBACK*)(const char*, const void*, size_t, void*), void*,
                                          cl_int*) = nullptr;
    cl_int (*clGetContextInfo)(cl_context, cl_context_info, size_t, void*, size_t*) = nullptr;
    cl_command_queue (*clCreateCommandQueue)(cl_context, cl_device_id, cl_command_queue_properties,
                                             cl_int*) = nullptr;
    cl_program (*clCreateProgramWithSource)(cl_context, cl_uint, const char**, const size_t*, cl_int*) = nullptr;
    cl_int (*clBuildProgram)(cl_program, cl_uint, const cl_device_id*, const char*,
                             void(CL_CALLBACK*)(cl_program, void*), void*) = nullptr;
    cl_int (*clGetProgramBuildInfo)(cl_program, cl_device_id, cl_program_build_info, size_t, void*,
                                    size_t*) = nullptr;
    cl_kernel (*clCreateKernel)(cl_program, const char*, cl_int*) = nullptr;
    cl_mem (*clCreateBuffer)(cl_context, cl_mem_flags, size_t, void*, cl_int*) = nullptr;
    cl_int (*clSetKernelArg)(cl_kernel, cl_uint, size_t, const void*) = nullptr;
    cl_int (*clEnqueueNDRangeKernel)(cl_command_queue, cl_kernel, cl_uint, const size_t*, const size_t*,
                                     const size_t*, cl_uint, const cl_event*, cl_event*) = nullptr;
    void* (*clEnqueueMapBuffer)(cl_command_queue, cl_mem, cl_bool, cl_map_flags, size_t, size_t, cl_uint,
                                const cl_event*, cl_event*, cl_int*) = nullptr;
    cl_int (*clEnqueueUnmapMemObject)(cl_command_queue, cl_mem, void*, cl_uint, const cl_event*,
                                      cl_event*) = nullptr;
    cl_int (*clEnqueueFillBuffer)(cl_command_queue, cl_mem, const void*, size_t, size_t, size_t, cl_uint,
                                  const cl_event*, cl_event*) = nullptr;
    cl_int (*clFinish)(cl_command_queue) = nullptr;
    cl_int (*clReleaseKernel)(cl_kernel) = nullptr;
    cl_int (*clReleaseMemObject)(cl_mem) = nullptr;
    cl_int (*clReleaseProgram)(cl_program) = nullptr;
    cl_int (*clReleaseCommandQueue)(cl_command_queue) = nullptr;
    cl_int (*clReleaseContext)(cl_context) = nullptr;
};

namespace KyvOpenClLibPrivate {

// Opens "libOpenCL.so.1" and fills table; KYV_LIB_LOAD_OK or
// KYV_LIB_LOAD_FAILED (after one error line naming the library or the first
// missing entry point). Callers go through KyvOpenClLibContainer, which runs
// it once per process.
//
// The device-query and context-from-type entries stand in front of the
// library's: a request for a GPU on a platform without one is answered with
// the platform's devices of any type (the plug-ins ask for a GPU; a CPU
// driver serves them here). The context entry queries the devices first and
// never asks the library for a GPU context it cannot make: such a failed
// request is not released by every driver.
KYV_ALG_EXPORT int32_t KyvOpenClLibLoader(KyvOpenClFuncTable_t* table);

}  // namespace KyvOpenClLibPrivate

using KyvOpenClLibContainer =
        KyvLibLoader::KyvLibContainer<KyvOpenClFuncTable_t, &KyvOpenClLibPrivate::KyvOpenClLibLoader>;

// Any thread. Held by every caller while it creates or releases OpenCL
// contexts, queues, programs, kernels and buffers: some drivers do not
// survive two such set-ups at once. A leaf lock: nothing else is taken while
// it is held.
KYV_ALG_EXPORT std::mutex& kyvOpenClSetupLock();

// Any thread. Held by every caller from the first enqueue of a kernel run to
// the clFinish that ends it, so that the process runs one set of kernels at a
// time. The CPU driver the host runs on keeps one cache of compiled kernels
// for the whole process: a run takes an entry matched by kernel, local size
// and grid size, and gives back the first entry of the same kernel and local
// size. When two threads run one program's kernel at once and the second
// brings a wider grid, both give back the second's entry and the driver
// aborts ("found->ref_count > 0"). A leaf lock, never held together with the
// set-up lock.
KYV_ALG_EXPORT std::mutex& kyvOpenClRunLock();

}  // namespace kyv
