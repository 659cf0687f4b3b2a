// KyvUtils obfuscation of stored texts: a reversible byte scramble under two 64-bit parameters.
#include "KyvUtils.h"

// Checks the caller's arguments and hands the bytes to the scramble kernel, which XORs them with a
// stream derived from the two parameters, so a second call with the same parameters restores the
// text.
#define LOG_TAG "KyvUtils"
#include "KyvLog.h"
#include "KyvUtilsKernels.h"

namespace kyv {

int KyvUtils::encrypt(const KyvSecureDataParams_t* params, const unsigned char* source,
                      unsigned char* destination, int n) {
    // Pointers must be non-null even when n is 0; a negative n would become a huge size_t below.
    if (params == nullptr || source == nullptr || destination == nullptr || n < 0) {
        KYV_LOGE("%s: invalid arguments (params=%p source=%p destination=%p n=%d)", __func__,
                 static_cast<const void*>(params), static_cast<const void*>(source),
                 static_cast<void*>(destination), n);
        return KYV_INVALID_OPERATION;
    }
    kernels::scramble(params->param0, params->param1, source, destination, static_cast<size_t>(n));
    return KYV_OK;
}

}  // namespace kyv
