// KyvFaceNetLayers: the weighted layers the face networks are built of (full convolution, separable convolution).
#pragma once

#include <cstdint>
#include <string>

#include "KyvFaceNetKernels.h"
#include "KyvFaceNetWeights.h"

namespace kyv::facenet {

// A full k x k convolution with bias: prefix/<filterName> [k,k,cin,cout] and
// prefix/<biasName> [cout].
struct KyvFaceNetConvLayer {
    const float* filter = nullptr;
    const float* bias = nullptr;
    int32_t k = 0;
    int32_t cout = 0;

    bool bind(const KyvFaceNetWeights& weights, const std::string& prefix, const char* filterName,
              const char* biasName, int32_t kernel, int32_t cin, int32_t outputs) {
        filter = weights.find(prefix + "/" + filterName, {kernel, kernel, cin, outputs});
        bias = weights.find(prefix + "/" + biasName, {outputs});
        k = kernel;
        cout = outputs;
        return filter != nullptr && bias != nullptr;
    }
    void run(KyvFaceNetForm form, const KyvFaceNetTensor& in, int32_t stride, KyvFaceNetTensor& out) const {
        if (k == 1 && stride == 1) {
            pointwise(form, in, filter, bias, cout, out);
        } else {
            conv(form, in, filter, bias, k, k, cout, stride, KyvFaceNetPadding::SAME, out);
        }
    }
};

// Depthwise 3x3 ("same", stride s), then 1x1, then one bias; nothing between.
// prefix/depthwise_filter [3,3,cin,1], prefix/pointwise_filter [1,1,cin,cout],
// prefix/bias [cout].
struct KyvFaceNetSeparableLayer {
    const float* depthwiseFilter = nullptr;
    const float* pointwiseFilter = nullptr;
    const float* bias = nullptr;
    int32_t cout = 0;

    bool bind(const KyvFaceNetWeights& weights, const std::string& prefix, int32_t cin, int32_t outputs) {
        depthwiseFilter = weights.find(prefix + "/depthwise_filter", {3, 3, cin, 1});
        pointwiseFilter = weights.find(prefix + "/pointwise_filter", {1, 1, cin, outputs});
        bias = weights.find(prefix + "/bias", {outputs});
        cout = outputs;
        return depthwiseFilter != nullptr && pointwiseFilter != nullptr && bias != nullptr;
    }
    // scratch holds the depthwise result.
    void run(KyvFaceNetForm form, const KyvFaceNetTensor& in, int32_t stride, KyvFaceNetTensor& scratch,
             KyvFaceNetTensor& out) const {
        depthwise(form, in, depthwiseFilter, nullptr, stride, scratch);
        pointwise(form, scratch, pointwiseFilter, bias, cout, out);
    }
};

// dst = max(src, 0), dst reshaped like src.
inline void reluCopy(const KyvFaceNetTensor& src, KyvFaceNetTensor& dst) {
    dst.reshape(src.h, src.w, src.c);
    for (size_t i = 0; i < src.size(); ++i) dst.data[i] = src.data[i] > 0.0f ? src.data[i] : 0.0f;
}

}  // namespace kyv::facenet
