// An OpenCL library that exports every entry point of the loader's table but clReleaseContext; none of them works.
// The loader only looks the symbols up.
__attribute__((visibility("default"))) int clGetPlatformIDs() { return -1; }
// The visibility attribute keeps the symbol exported even if the library is built with hidden
// symbols by default; otherwise dlsym would not find it.
__attribute__((visibility("default"))) int clGetPlatformInfo() { return -1; }
__attribute__((visibility("default"))) int clGetDeviceIDs() { return -1; }
// The int result and empty parameter list do not match the real OpenCL signature. That does not
// matter here, since symbol lookup goes by name and the functions are not called.
__attribute__((visibility("default"))) int clCreateContextFromType() { return -1; }
__attribute__((visibility("default"))) int clGetContextInfo() { return -1; }
__attribute__((visibility("default"))) int clCreateCommandQueue() { return -1; }
__attribute__((visibility("default"))) int clCreateProgramWithSource() { return -1; }
__attribute__((visibility("default"))) int clBuildProgram() { return -1; }
__attribute__((visibility("default"))) int clGetProgramBuildInfo() { return -1; }
__attribute__((visibility("default"))) int clCreateKernel() { return -1; }
__attribute__((visibility("default"))) int clCreateBuffer() { return -1; }
__attribute__((visibility("default"))) int clSetKernelArg() { return -1; }
__attribute__((visibility("default"))) int clEnqueueNDRangeKernel() { return -1; }
__attribute__((visibility("default"))) int clEnqueueMapBuffer() { return -1; }
__attribute__((visibility("default"))) int clEnqueueUnmapMemObject() { return -1; }
__attribute__((visibility("default"))) int clEnqueueFillBuffer() { return -1; }
__attribute__((visibility("default"))) int clFinish() { return -1; }
__attribute__((visibility("default"))) int clReleaseKernel() { return -1; }
__attribute__((visibility("default"))) int clReleaseMemObject() { return -1; }
__attribute__((visibility("default"))) int clReleaseProgram() { return -1; }
// With this one, 21 of the 22 table entries are present. Adding clReleaseContext would let the
// load succeed and break the test that expects a null table and an error line naming that entry.
__attribute__((visibility("default"))) int clReleaseCommandQueue() { return -1; }
