// KyvSsdFaceDetector: SSD-MobileNet V1 face detection.
#include "KyvSsdFaceDetector.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

#include "KyvFaceNetFiles.h"
#include "KyvStatus.h"

// Finds faces in an RGB picture with a convolutional network and returns scored boxes in picture
// pixels. loadManifest must succeed first: it binds pointers into the weight set and folds batch
// normalisation into the depthwise filters. detect then resizes the picture, runs the backbone and
// the extra layers, and lets predict fill one shared list of encodings and scores, scale by scale,
// in the order of the prior table. Last come thresholding, decoding and overlap suppression. The
// intermediate tensors are members reused between calls, so one detector can serve only one detect
// at a time.
#define LOG_TAG "KyvSsdFaceDetector"
#include "KyvLog.h"

namespace kyv::facenet {

namespace {

// Added to the variance before the square root, so a channel with zero variance does not divide by
// zero.
constexpr float kBatchNormEpsilon = 0.001f;

struct BackboneLayer {
    int32_t stride;
    int32_t cin;
    int32_t cout;
};
// Layers 1..13: depthwise stride, channels in, channels out of the 1x1.
constexpr BackboneLayer kBackbone[14] = {{2, 3, 32},      {1, 32, 64},     {2, 64, 128},    {1, 128, 128},
                                         {2, 128, 256},   {1, 256, 256},   {2, 256, 512},   {1, 512, 512},
                                         {1, 512, 512},   {1, 512, 512},   {1, 512, 512},   {1, 512, 512},
                                         {2, 512, 1024},  {1, 1024, 1024}};
// Output of this layer feeds the first predictor. Strides up to here divide the input side by 16,
// so an input of 512 gives 32 x 32 cells.
constexpr int32_t kFeature0Layer = 11;

// These layers come in pairs: a 1x1 that reduces the channels, then a 3x3 that detect runs with
// stride 2 to halve the grid.
struct ExtraLayer {
    int32_t k;
    int32_t cin;
    int32_t cout;
};
constexpr ExtraLayer kExtra[8] = {{1, 1024, 256}, {3, 256, 512}, {1, 512, 128}, {3, 128, 256},
                                  {1, 256, 128},  {3, 128, 256}, {1, 256, 64},  {3, 64, 128}};
// Each entry must equal the channels of the feature map its predictor reads: backbone layers 11
// and 13, then the second layer of each extra pair.
constexpr int32_t kPredictorChannels[6] = {512, 1024, 512, 256, 256, 128};
constexpr int32_t kPredictorAnchors[6] = {3, 6, 6, 6, 6, 6};

// Overlap of two boxes given as top, left, bottom, right: intersection divided by union. [0,0,2,2]
// and [0,1,2,3] share 2 of 6, giving 1/3. A box without area yields 0, which also keeps the
// divisor above zero.
float iou(const float* a, const float* b) {
    const float areaA = (a[2] - a[0]) * (a[3] - a[1]);
    const float areaB = (b[2] - b[0]) * (b[3] - b[1]);
    if (areaA <= 0.0f || areaB <= 0.0f) return 0.0f;
    const float y0 = std::max(a[0], b[0]), x0 = std::max(a[1], b[1]);
    const float y1 = std::min(a[2], b[2]), x1 = std::min(a[3], b[3]);
    // Both sides are clamped before multiplying; for boxes apart on both axes, two negative
    // lengths would otherwise give a positive area.
    const float inter = std::max(y1 - y0, 0.0f) * std::max(x1 - x0, 0.0f);
    return inter / (areaA + areaB - inter);
}

}  // namespace

bool KyvSsdFaceDetector::bindPointwise(const std::string& prefix, int32_t k, int32_t cin, int32_t cout,
                                       Pointwise& out) {
    // Only pointers into mWeights are kept, so the layer is valid as long as that weight set is
    // not replaced.
    out.weights = mWeights.find(prefix + "/weights", {k, k, cin, cout});
    out.offset = mWeights.find(prefix + "/convolution_bn_offset", {cout});
    out.k = k;
    out.cout = cout;
    return out.weights != nullptr && out.offset != nullptr;
}

bool KyvSsdFaceDetector::bindDepthwise(const std::string& prefix, int32_t channels, Depthwise& out) {
    const float* filter = mWeights.find(prefix + "/depthwise_weights", {3, 3, channels, 1});
    const float* gamma = mWeights.find(prefix + "/BatchNorm/gamma", {channels});
    const float* beta = mWeights.find(prefix + "/BatchNorm/beta", {channels});
    const float* mean = mWeights.find(prefix + "/BatchNorm/moving_mean", {channels});
    const float* variance = mWeights.find(prefix + "/BatchNorm/moving_variance", {channels});
    if (filter == nullptr || gamma == nullptr || beta == nullptr || mean == nullptr || variance == nullptr) {
        return false;
    }
    // (dw - mean) / sqrt(var + eps) * gamma + beta, folded into the filter
    // and a bias.
    out.filter.assign(filter, filter + 9 * channels);
    out.bias.resize(static_cast<size_t>(channels));
    for (int32_t c = 0; c < channels; ++c) {
        // The depthwise step is linear, so the normalisation can move into its constants. With
        // gamma 1, variance 0.249, mean 3 and beta 1, scale is 2 and the bias is 1 - 3 * 2 = -5; a
        // raw result of 4 gives 4 * 2 - 5 = 3, the same as (4 - 3) * 2 + 1.
        const float scale = gamma[c] / std::sqrt(variance[c] + kBatchNormEpsilon);
        for (int32_t t = 0; t < 9; ++t) out.filter[static_cast<size_t>(t) * channels + c] *= scale;
        out.bias[c] = beta[c] - mean[c] * scale;
    }
    return true;
}

int32_t KyvSsdFaceDetector::load(const std::string& folder) {
    return loadManifest(folder + "/" + KyvFaceNetFiles::kSsdMobilenetV1 + "-weights_manifest.json");
}

int32_t KyvSsdFaceDetector::loadManifest(const std::string& manifestPath) {
    // Cleared before the weights are touched, so that after a failed load detect refuses to run on
    // pointers from an earlier set.
    mLoaded = false;
    const int32_t status = KyvFaceNetFiles::loadManifest(manifestPath, KyvFaceNetFiles::kSsdMobilenetV1, mWeights);
    if (status != KYV_OK) return status;
    // The first layer is a full 3x3 convolution from RGB to 32 channels and has no depthwise part,
    // so the loop starts at 1.
    bool ok = bindPointwise("MobilenetV1/Conv2d_0_pointwise", 3, 3, 32, mBackbonePointwise[0]);
    for (int32_t i = 1; i < 14; ++i) {
        const std::string prefix = "MobilenetV1/Conv2d_" + std::to_string(i);
        // The bind call stands before ok, so it still runs after an earlier failure and each
        // absent tensor is logged in one pass.
        ok = bindDepthwise(prefix + "_depthwise", kBackbone[i].cin, mBackboneDepthwise[i]) && ok;
        ok = bindPointwise(prefix + "_pointwise", 1, kBackbone[i].cin, kBackbone[i].cout, mBackbonePointwise[i]) &&
             ok;
    }
    for (int32_t i = 0; i < 8; ++i) {
        ok = bindPointwise("Prediction/Conv2d_" + std::to_string(i) + "_pointwise", kExtra[i].k, kExtra[i].cin,
                           kExtra[i].cout, mExtra[i]) &&
             ok;
    }
    for (int32_t k = 0; k < 6; ++k) {
        const std::string prefix = "Prediction/BoxPredictor_" + std::to_string(k);
        Predictor& p = mPredictors[k];
        p.anchors = kPredictorAnchors[k];
        const int32_t c = kPredictorChannels[k];
        // Each anchor has four box encodings and three class outputs per cell, stored as channels
        // of a 1x1 convolution.
        p.boxWeights = mWeights.find(prefix + "/BoxEncodingPredictor/weights", {1, 1, c, 4 * p.anchors});
        p.boxBias = mWeights.find(prefix + "/BoxEncodingPredictor/biases", {4 * p.anchors});
        p.classWeights = mWeights.find(prefix + "/ClassPredictor/weights", {1, 1, c, 3 * p.anchors});
        p.classBias = mWeights.find(prefix + "/ClassPredictor/biases", {3 * p.anchors});
        ok = ok && p.boxWeights != nullptr && p.boxBias != nullptr && p.classWeights != nullptr &&
             p.classBias != nullptr;
    }
    mPriors = mWeights.find("Output/extra_dim", {1, kPriors, 4});
    if (!ok || mPriors == nullptr) {
        KYV_LOGE("load: %s lacks tensors of the network", manifestPath.c_str());
        return KYV_FAILED;
    }
    // Sized once here; predict writes into these buffers by position and does not grow them.
    mEncodings.resize(static_cast<size_t>(kPriors) * 4);
    mScores.resize(kPriors);
    mLoaded = true;
    return KYV_OK;
}

void KyvSsdFaceDetector::runPointwise(const Pointwise& layer, const KyvFaceNetTensor& in, int32_t stride,
                                      KyvFaceNetTensor& out) {
    // A 1x1 kernel with stride 1 needs neither padding nor a window, so it takes the simpler
    // kernel.
    if (layer.k == 1 && stride == 1) {
        pointwise(mForm, in, layer.weights, layer.offset, layer.cout, out);
    } else {
        conv(mForm, in, layer.weights, layer.offset, layer.k, layer.k, layer.cout, stride, KyvFaceNetPadding::SAME,
             out);
    }
    activate(KyvFaceNetActivation::RELU6, out.data.data(), out.size());
}

void KyvSsdFaceDetector::predict(const Predictor& predictor, const KyvFaceNetTensor& feature, size_t firstPrior) {
    const size_t cells = static_cast<size_t>(feature.h) * feature.w;
    pointwise(mForm, feature, predictor.boxWeights, predictor.boxBias, 4 * predictor.anchors, mOut);
    // The encodings must be copied out now, because the class prediction below reuses mOut.
    std::copy(mOut.data.begin(), mOut.data.end(), mEncodings.begin() + static_cast<std::ptrdiff_t>(firstPrior * 4));
    pointwise(mForm, feature, predictor.classWeights, predictor.classBias, 3 * predictor.anchors, mOut);
    // Of the three class outputs per anchor only the middle one is used, as the face score: anchor
    // 4 of this map reads element 13. Cells are in row order with their anchors side by side,
    // matching the order of the encodings.
    for (size_t i = 0; i < cells * predictor.anchors; ++i) mScores[firstPrior + i] = sigmoid(mOut.data[i * 3 + 1]);
}

int32_t KyvSsdFaceDetector::detect(const KyvFaceNetImage& image, float minConfidence, int32_t maxResults,
                                   std::vector<Detection>& out, const CancelCheck& cancelled) {
    // out is filled only at the very end, so it is empty after any error or cancel.
    out.clear();
    if (!mLoaded) {
        KYV_LOGE("detect: detector not loaded");
        return KYV_NOT_READY;
    }
    if (!image.valid()) {
        KYV_LOGE("detect: invalid image (%p, %dx%d, stride %d)", static_cast<const void*>(image.rgb), image.width,
                 image.height, image.stride);
        return KYV_INVALID_OPERATION;
    }
    // The picture padded at the bottom or right to a square, resized to the
    // input (legacy bilinear, read straight from the bytes), scaled to -1..1.
    const int32_t side = std::max(image.width, image.height);
    mInput.reshape(kInputSide, kInputSide, 3);
    const double ratio = static_cast<double>(side) / kInputSide;
    auto pixel = [&image](int32_t x, int32_t y, int32_t c) -> double {
        // The padding reads as black, which becomes -1 after scaling.
        if (x >= image.width || y >= image.height) return 0.0;
        return image.rgb[static_cast<size_t>(y) * image.stride + static_cast<size_t>(x) * 3 + c];
    };
    for (int32_t y = 0; y < kInputSide; ++y) {
        // Positions are scaled from the corner, without a half-pixel shift. For side 640 and an
        // input of 512 the ratio is 1.25, so row 1 falls at 1.25 and blends rows 1 and 2 with
        // weight 0.25.
        const double sy = ratio * y;
        const int32_t y0 = static_cast<int32_t>(std::floor(sy));
        // The clamp matters when enlarging: side 256 puts row 511 at 255.5, whose upper neighbour
        // 256 lies outside the square.
        const int32_t y1 = std::min(static_cast<int32_t>(std::ceil(sy)), side - 1);
        const double ty = sy - y0;
        for (int32_t x = 0; x < kInputSide; ++x) {
            const double sx = ratio * x;
            const int32_t x0 = static_cast<int32_t>(std::floor(sx));
            const int32_t x1 = std::min(static_cast<int32_t>(std::ceil(sx)), side - 1);
            const double tx = sx - x0;
            float* o = mInput.at(y, x);
            for (int32_t c = 0; c < 3; ++c) {
                const double top = pixel(x0, y0, c) + (pixel(x1, y0, c) - pixel(x0, y0, c)) * tx;
                const double bottom = pixel(x0, y1, c) + (pixel(x1, y1, c) - pixel(x0, y1, c)) * tx;
                const float v = static_cast<float>(top + (bottom - top) * ty);
                o[c] = v / 127.5f - 1.0f;
            }
        }
    }

    // A cancel is taken between layers only: a layer, once begun, runs out.
    const auto stop = [&cancelled] { return cancelled != nullptr && cancelled(); };

    // Backbone; F0 is kept from layer 11.
    if (stop()) return KYV_CANCELED;
    runPointwise(mBackbonePointwise[0], mInput, 2, mA);
    for (int32_t i = 1; i < 14; ++i) {
        if (stop()) return KYV_CANCELED;
        const Depthwise& dw = mBackboneDepthwise[i];
        // mA and mScratch alternate as input and output, so no layer writes the tensor it is
        // reading.
        depthwise(mForm, mA, dw.filter.data(), dw.bias.data(), kBackbone[i].stride, mScratch);
        activate(KyvFaceNetActivation::RELU6, mScratch.data.data(), mScratch.size());
        runPointwise(mBackbonePointwise[i], mScratch, 1, i == kFeature0Layer ? mF0 : mA);
        // Layer 12 reads mA, so the kept feature is copied back to carry the chain on.
        if (i == kFeature0Layer) mA = mF0;
    }
    // Saved because the loop over the extra layers overwrites mA.
    mF1 = mA;
    if (stop()) return KYV_CANCELED;
    size_t prior = 0;
    predict(mPredictors[0], mF0, prior);
    // Each predictor fills the slice after the previous one. For an input of 512 the first takes
    // 32 * 32 * 3 = 3072 entries and the second ends at 3072 + 16 * 16 * 6 = 4608.
    prior += static_cast<size_t>(mF0.h) * mF0.w * mPredictors[0].anchors;
    predict(mPredictors[1], mF1, prior);
    prior += static_cast<size_t>(mF1.h) * mF1.w * mPredictors[1].anchors;
    const KyvFaceNetTensor* in = &mF1;
    for (int32_t k = 2; k < 6; ++k) {
        if (stop()) return KYV_CANCELED;
        // Picks the pair of extra layers for this scale: k = 2 uses 0 and 1, k = 5 uses 6 and 7.
        const int32_t first = 2 * (k - 2);
        runPointwise(mExtra[first], *in, 1, mScratch);
        runPointwise(mExtra[first + 1], mScratch, 2, mB);
        predict(mPredictors[k], mB, prior);
        prior += static_cast<size_t>(mB.h) * mB.w * mPredictors[k].anchors;
        mA = mB;
        in = &mA;
    }
    // With a different count, scores and encodings would no longer line up with the prior table,
    // and entries left from an earlier picture could be read.
    if (prior != static_cast<size_t>(kPriors)) {
        KYV_LOGE("detect: %zu priors predicted, the network has %d", prior, kPriors);
        return KYV_FAILED;
    }

    if (stop()) return KYV_CANCELED;
    // Decode the candidates above the threshold, then suppress overlaps.
    std::vector<int32_t> order;
    for (int32_t i = 0; i < kPriors; ++i) {
        // A score equal to the threshold is dropped.
        if (mScores[i] > minConfidence) order.push_back(i);
    }
    // Best score first, as the suppression below needs; the stable sort keeps equal scores in
    // prior order, so results are repeatable.
    std::stable_sort(order.begin(), order.end(), [this](int32_t a, int32_t b) { return mScores[a] > mScores[b]; });
    std::vector<std::array<float, 4>> kept;
    std::vector<int32_t> keptIndex;
    for (int32_t i : order) {
        // A maxResults of zero or less ends here at once and gives an empty result with KYV_OK.
        if (static_cast<int32_t>(kept.size()) >= maxResults) break;
        const float* p = mPriors + static_cast<size_t>(i) * 4;
        const float* t = mEncodings.data() + static_cast<size_t>(i) * 4;
        const float ha = p[2] - p[0], wa = p[3] - p[1];
        const float cya = p[0] + ha / 2.0f, cxa = p[1] + wa / 2.0f;
        // Centre offsets are in tenths of the prior's size, and sizes are logarithmic, so they
        // stay positive. A prior from 0.4 to 0.6 with t[0] = 1 and t[2] = 0 moves its centre from
        // 0.5 to 0.52 and keeps height 0.2.
        const float cy = t[0] / 10.0f * ha + cya, cx = t[1] / 10.0f * wa + cxa;
        const float h = std::exp(t[2] / 5.0f) * ha, w = std::exp(t[3] / 5.0f) * wa;
        const std::array<float, 4> box = {cy - h / 2.0f, cx - w / 2.0f, cy + h / 2.0f, cx + w / 2.0f};
        bool overlaps = false;
        // Kept boxes score at least as high as this one, so a candidate is compared with them only
        // and no kept box has to be withdrawn.
        for (const auto& other : kept) overlaps = overlaps || iou(box.data(), other.data()) > 0.5f;
        if (overlaps) continue;
        kept.push_back(box);
        keptIndex.push_back(i);
    }
    // To image pixels: the box is a fraction of the square; the picture
    // covers rw x rh of it.
    const double s = static_cast<double>(kInputSide) / side;
    // Size of the picture inside the input square. A 1024 x 768 picture at input 512 covers 512 x
    // 384, so a bottom edge of 0.75 becomes 0.75 * 512 / 384 = 1, the full picture height.
    const double rw = std::round(image.width * s), rh = std::round(image.height * s);
    for (size_t k = 0; k < kept.size(); ++k) {
        const auto& b = kept[k];
        // Edges are clipped to the square, not to the picture, so a box reaching into the padding
        // can extend past the right or bottom of the picture.
        const double top = std::max(0.0f, b[0]) * kInputSide / rh;
        const double bottom = std::min(1.0f, b[2]) * kInputSide / rh;
        const double left = std::max(0.0f, b[1]) * kInputSide / rw;
        const double right = std::min(1.0f, b[3]) * kInputSide / rw;
        Detection d;
        d.score = mScores[keptIndex[k]];
        d.box.x = static_cast<float>(left * image.width);
        d.box.y = static_cast<float>(top * image.height);
        d.box.w = static_cast<float>((right - left) * image.width);
        d.box.h = static_cast<float>((bottom - top) * image.height);
        out.push_back(d);
    }
    return KYV_OK;
}

int64_t KyvSsdFaceDetector::multiplyAdds() {
    // Output cells times kernel area times channels in and out, for the first layer on a 512 input
    // with stride 2. Biases, activations and box decoding are not counted in the total.
    int64_t total = 256LL * 256 * 9 * 3 * 32;
    int32_t side = 256;
    for (int32_t i = 1; i < 14; ++i) {
        side = (side + kBackbone[i].stride - 1) / kBackbone[i].stride;
        // The depthwise step costs 9 per input channel, the 1x1 step cin * cout, both on the grid
        // left after the stride.
        total += static_cast<int64_t>(side) * side * (9LL * kBackbone[i].cin + kBackbone[i].cin * kBackbone[i].cout);
    }
    // Extra layers on 16 -> 8 -> 4 -> 2 -> 1 cells.
    const int32_t sides[8] = {16, 8, 8, 4, 4, 2, 2, 1};
    for (int32_t i = 0; i < 8; ++i) {
        total += static_cast<int64_t>(sides[i]) * sides[i] * kExtra[i].k * kExtra[i].k * kExtra[i].cin *
                 kExtra[i].cout;
    }
    const int32_t cells[6] = {32, 16, 8, 4, 2, 1};
    for (int32_t k = 0; k < 6; ++k) {
        // The 7 is four box encodings plus three class outputs per anchor, each a 1x1 sum over the
        // feature channels.
        total += static_cast<int64_t>(cells[k]) * cells[k] * kPredictorChannels[k] * 7 * kPredictorAnchors[k];
    }
    return total;
}

}  // namespace kyv::facenet
