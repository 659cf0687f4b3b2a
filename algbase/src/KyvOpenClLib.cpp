// KyvOpenClLibLoader: opens the OpenCL library, fills its function table and answers GPU requests on platforms without one.
#include "KyvOpenClLib.h"

#include <atomic>

namespace kyv {
namespace {

// Loads the OpenCL library into a function table, but puts two local wrappers in place of the
// device query and the context creation. The wrappers call the library's real functions, kept in
// two atomics, after availableType has replaced a device type the platform lacks with
// CL_DEVICE_TYPE_ALL. Callers using the table therefore get some device instead of an error when,
// for example, no GPU exists. The loader must store the real functions before the wrappers can
// work. Two process-wide mutexes for setup and running are also handed out here.
constexpr const char* kTag = "KyvOpenClLib";
constexpr const char* kLoaderName = "KyvOpenClLibLoader";
constexpr const char* kLibraryFile = "libOpenCL.so.1";

// The library's own device-query and context entries, written once by the
// loader (under the container's lock) before the table is published.
std::atomic<decltype(KyvOpenClFuncTable_t::clGetDeviceIDs)> sGetDeviceIDs{nullptr};
// Null until a load has succeeded; createContextAnyType then refuses with CL_INVALID_OPERATION.
std::atomic<decltype(KyvOpenClFuncTable_t::clCreateContextFromType)> sCreateContextFromType{nullptr};

// The type to ask the library for: the requested one when the platform has a
// device of that type, else any device of the platform.
cl_device_type availableType(cl_platform_id platform, cl_device_type type) {
    const auto getDeviceIDs = sGetDeviceIDs.load(std::memory_order_acquire);
    // CL_DEVICE_TYPE_ALL is already the widest request, so probing for it could not change the
    // answer.
    if (type == CL_DEVICE_TYPE_ALL || getDeviceIDs == nullptr) return type;
    cl_uint count = 0;
    // Zero entries and a null list ask for the count alone. A GPU request on a platform with only
    // a CPU yields an error or a count of 0, so the type becomes CL_DEVICE_TYPE_ALL and the CPU is
    // found.
    const cl_int error = getDeviceIDs(platform, type, 0, nullptr, &count);
    return (error == CL_SUCCESS && count > 0) ? type : CL_DEVICE_TYPE_ALL;
}

// Has the signature of clGetDeviceIDs so that it can sit in the table. Only the type may change;
// callers must not assume that a returned device is of the type they asked for.
cl_int getDeviceIDsAnyType(cl_platform_id platform, cl_device_type type, cl_uint entries, cl_device_id* devices,
                           cl_uint* count) {
    const auto getDeviceIDs = sGetDeviceIDs.load(std::memory_order_acquire);
    if (getDeviceIDs == nullptr) return CL_INVALID_OPERATION;
    return getDeviceIDs(platform, availableType(platform, type), entries, devices, count);
}

// The platform named by a property list (CL_CONTEXT_PLATFORM), or null.
cl_platform_id platformOf(const cl_context_properties* properties) {
    // A property list is made of name and value pairs ended by a zero name, hence the step of two.
    // For {CL_CONTEXT_PLATFORM, P, 0} the first round returns P; a null list skips the loop.
    for (const cl_context_properties* p = properties; p != nullptr && p[0] != 0; p += 2) {
        if (p[0] == CL_CONTEXT_PLATFORM) return reinterpret_cast<cl_platform_id>(p[1]);
    }
    // A null platform is passed on to the device query, and its meaning there is up to the OpenCL
    // implementation.
    return nullptr;
}

// Stands in for clCreateContextFromType. It takes the platform from the property list so that the
// device probe and the context creation look at the same one; the properties, callback and user
// data go through unchanged.
cl_context createContextAnyType(const cl_context_properties* properties, cl_device_type type,
                                void(CL_CALLBACK* notify)(const char*, const void*, size_t, void*), void* userData,
                                cl_int* error) {
    const auto createContextFromType = sCreateContextFromType.load(std::memory_order_acquire);
    if (createContextFromType == nullptr) {
        // OpenCL lets the caller pass a null error pointer, so the code is written only when there
        // is somewhere to put it.
        if (error != nullptr) *error = CL_INVALID_OPERATION;
        return nullptr;
    }
    // Devices first: the library is only asked for a type it has.
    return createContextFromType(properties, availableType(platformOf(properties), type), notify, userData, error);
}

}  // namespace

namespace KyvOpenClLibPrivate {

// Fills the caller's table symbol by symbol and stops at the first failure, which may leave
// earlier entries set. The wrappers are installed only after every lookup has succeeded.
int32_t KyvOpenClLibLoader(KyvOpenClFuncTable_t* table) {
    using KyvLibLoader::loadSymbol;
    if (table == nullptr) return KyvLibLoader::KYV_LIB_LOAD_FAILED;
    void* handle = KyvLibLoader::openLibrary(kTag, kLoaderName, kLibraryFile);
    if (handle == nullptr) return KyvLibLoader::KYV_LIB_LOAD_FAILED;
    KyvOpenClFuncTable_t& t = *table;
    const bool found = loadSymbol(kTag, kLoaderName, handle, "clGetPlatformIDs", t.clGetPlatformIDs) &&
                       loadSymbol(kTag, kLoaderName, handle, "clGetPlatformInfo", t.clGetPlatformInfo) &&
                       loadSymbol(kTag, kLoaderName, handle, "clGetDeviceIDs", t.clGetDeviceIDs) &&
                       loadSymbol(kTag, kLoaderName, handle, "clCreateContextFromType", t.clCreateContextFromType) &&
                       loadSymbol(kTag, kLoaderName, handle, "clGetContextInfo", t.clGetContextInfo) &&
                       loadSymbol(kTag, kLoaderName, handle, "clCreateCommandQueue", t.clCreateCommandQueue) &&
                       loadSymbol(kTag, kLoaderName, handle, "clCreateProgramWithSource",
                                  t.clCreateProgramWithSource) &&
                       loadSymbol(kTag, kLoaderName, handle, "clBuildProgram", t.clBuildProgram) &&
                       loadSymbol(kTag, kLoaderName, handle, "clGetProgramBuildInfo", t.clGetProgramBuildInfo) &&
                       loadSymbol(kTag, kLoaderName, handle, "clCreateKernel", t.clCreateKernel) &&
                       loadSymbol(kTag, kLoaderName, handle, "clCreateBuffer", t.clCreateBuffer) &&
                       loadSymbol(kTag, kLoaderName, handle, "clSetKernelArg", t.clSetKernelArg) &&
                       loadSymbol(kTag, kLoaderName, handle, "clEnqueueNDRangeKernel", t.clEnqueueNDRangeKernel) &&
                       loadSymbol(kTag, kLoaderName, handle, "clEnqueueMapBuffer", t.clEnqueueMapBuffer) &&
                       loadSymbol(kTag, kLoaderName, handle, "clEnqueueUnmapMemObject", t.clEnqueueUnmapMemObject) &&
                       loadSymbol(kTag, kLoaderName, handle, "clEnqueueFillBuffer", t.clEnqueueFillBuffer) &&
                       loadSymbol(kTag, kLoaderName, handle, "clFinish", t.clFinish) &&
                       loadSymbol(kTag, kLoaderName, handle, "clReleaseKernel", t.clReleaseKernel) &&
                       loadSymbol(kTag, kLoaderName, handle, "clReleaseMemObject", t.clReleaseMemObject) &&
                       loadSymbol(kTag, kLoaderName, handle, "clReleaseProgram", t.clReleaseProgram) &&
                       loadSymbol(kTag, kLoaderName, handle, "clReleaseCommandQueue", t.clReleaseCommandQueue) &&
                       loadSymbol(kTag, kLoaderName, handle, "clReleaseContext", t.clReleaseContext);
    // The handle stays open even after a missing symbol: the library is never closed.
    if (!found) return KyvLibLoader::KYV_LIB_LOAD_FAILED;
    // The release stores pair with the acquire loads in the wrappers: a thread that sees a pointer
    // also sees what the loader wrote before it.
    sGetDeviceIDs.store(t.clGetDeviceIDs, std::memory_order_release);
    sCreateContextFromType.store(t.clCreateContextFromType, std::memory_order_release);
    // This must follow the stores above. Storing the table entry after the swap would save the
    // wrapper's own address, and the wrapper would then call itself without end.
    t.clGetDeviceIDs = &getDeviceIDsAnyType;
    t.clCreateContextFromType = &createContextAnyType;
    KyvLibLoader::logLoadSuccess(kTag, kLoaderName, kLibraryFile);
    return KyvLibLoader::KYV_LIB_LOAD_OK;
}

}  // namespace KyvOpenClLibPrivate

// The function-local static is created on the first call, in a thread-safe way, and every caller
// shares the one mutex.
std::mutex& kyvOpenClSetupLock() {
    static std::mutex sLock;
    return sLock;
}

// A different mutex from the setup one, so holding either does not block a thread that needs just
// the other. Code that takes both must keep to one order, or two threads can deadlock.
std::mutex& kyvOpenClRunLock() {
    static std::mutex sLock;
    return sLock;
}

}  // namespace kyv
