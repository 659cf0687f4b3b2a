// KyvImagingVector: the attribute that builds the hot imaging loops for wider vector units where the machine has them.
#pragma once

// On x86-64 Linux the hot loops are also built for AVX2 and picked at load
// time; elsewhere (arm64 has NEON as its baseline) one build serves. The
// load-time choice runs before a sanitizer's runtime is ready, so sanitizer
// builds take the single build too.
#if defined(__x86_64__) && defined(__linux__) && !defined(__ANDROID__) && defined(__GNUC__) && \
        !defined(__clang__) && !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
#define KYV_IMAGING_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define KYV_IMAGING_CLONES
#endif
