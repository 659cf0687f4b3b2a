// KyvQcSnpeDenseNetwork: float forward pass of a small dense network over the window's grey grid.
#include "KyvQcSnpeDenseNetwork.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "KyvStatus.h"

// Turns the grey averages of an image window into labelled scores by passing them through a chain
// of dense layers. create refuses a network whose last layer does not fit the wanted output or the
// labels, and run relies on that when it picks a label by score index. run fills the grid, calls
// forward, then sorts the scores and applies the threshold. The working buffers are members reused
// between runs, so two threads must not run one object at once.
#define LOG_TAG "KyvQcSnpeDenseNetwork"
#include "KyvLog.h"

namespace kyv {

namespace {

void activate(KyvQcSnpeModelFiles::Activation_e activation, std::vector<float>& v) {
    switch (activation) {
        case KyvQcSnpeModelFiles::ACT_LINEAR:
            break;
        case KyvQcSnpeModelFiles::ACT_RELU:
            for (float& x : v) x = std::max(x, 0.0f);
            break;
        case KyvQcSnpeModelFiles::ACT_SIGMOID:
            for (float& x : v) x = 1.0f / (1.0f + std::exp(-x));
            break;
        case KyvQcSnpeModelFiles::ACT_SOFTMAX: {
            // Subtracting the largest value keeps the exponents at 0 or below, so exp cannot
            // overflow, and the quotients stay the same. Inputs 100 and 99 become 1 and 0.368, the
            // sum is 1.368, and the scores are 0.731 and 0.269.
            const float top = *std::max_element(v.begin(), v.end());
            float sum = 0.0f;
            for (float& x : v) {
                x = std::exp(x - top);
                sum += x;
            }
            for (float& x : v) x /= sum;
            break;
        }
    }
}

}  // namespace

KyvQcSnpeDenseNetwork::KyvQcSnpeDenseNetwork(KyvQcSnpeModelFiles::Network network, std::vector<std::string> labels)
    : mNetwork(std::move(network)), mLabels(std::move(labels)) {}

std::unique_ptr<KyvQcSnpeDenseNetwork> KyvQcSnpeDenseNetwork::create(KyvQcSnpeModelFiles::Network network,
                                                                     std::vector<std::string> labels,
                                                                     Output_e output) {
    if (network.kind != KyvQcSnpeModelFiles::KIND_DENSE || network.layers.empty()) {
        KYV_LOGE("create: not a dense network");
        return nullptr;
    }
    const KyvQcSnpeModelFiles::Layer& last = network.layers.back();
    const bool softmax = output == OUTPUT_SOFTMAX;
    const auto wanted = softmax ? KyvQcSnpeModelFiles::ACT_SOFTMAX : KyvQcSnpeModelFiles::ACT_SIGMOID;
    if (last.activation != wanted || (!softmax && last.outputs != 1)) {
        KYV_LOGE("create: last layer (%u outputs, activation %u) is not a %s output", last.outputs,
                 static_cast<unsigned>(last.activation), softmax ? "softmax" : "single sigmoid");
        return nullptr;
    }
    // run reads mLabels at the index of a score, so the two counts must be equal.
    if (labels.size() != last.outputs) {
        KYV_LOGE("create: %zu labels for %u outputs", labels.size(), last.outputs);
        return nullptr;
    }
    return std::make_unique<KyvQcSnpeDenseNetwork>(std::move(network), std::move(labels));
}

void KyvQcSnpeDenseNetwork::forward(const float* greys, std::vector<float>& scores) {
    const size_t cells = size_t(mNetwork.gridSide) * mNetwork.gridSide;
    mIn.resize(cells);
    for (size_t i = 0; i < cells; ++i) mIn[i] = mNetwork.inputScale * greys[i] + mNetwork.inputOffset;
    for (const KyvQcSnpeModelFiles::Layer& layer : mNetwork.layers) {
        mOut.resize(layer.outputs);
        const float* w = layer.weights.data();
        // Weights lie output by output: w moves on by the layer's input count, so with 64 inputs
        // the weights of output 2 start at 128.
        for (uint32_t o = 0; o < layer.outputs; ++o, w += layer.inputs) {
            float acc = layer.biases[o];
            for (uint32_t i = 0; i < layer.inputs; ++i) acc += w[i] * mIn[i];
            mOut[o] = acc;
        }
        activate(layer.activation, mOut);
        // This layer's result becomes the next layer's input without a copy; after the last swap
        // the scores are in mIn.
        mIn.swap(mOut);
    }
    scores.assign(mIn.begin(), mIn.end());
}

int32_t KyvQcSnpeDenseNetwork::run(const KyvQcSnpeWindow& window, float threshold, std::vector<Entry>& entries) {
    entries.clear();
    mGreys.resize(size_t(mNetwork.gridSide) * mNetwork.gridSide);
    window.gridAverage(static_cast<int32_t>(mNetwork.gridSide), mGreys.data());
    forward(mGreys.data(), mScores);
    mOrder.resize(mScores.size());
    std::iota(mOrder.begin(), mOrder.end(), size_t(0));
    // Best first; equal scores keep the labels' order.
    std::stable_sort(mOrder.begin(), mOrder.end(), [this](size_t a, size_t b) { return mScores[a] > mScores[b]; });
    for (size_t index : mOrder) {
        // The order is descending, so the first score below the threshold ends the list. The
        // negated test also stops on a NaN.
        if (!(mScores[index] >= threshold)) break;
        Entry entry;
        entry.label = mLabels[index];
        entry.score = mScores[index];
        entry.boundingValid = false;
        entries.push_back(std::move(entry));
    }
    return KYV_OK;
}

}  // namespace kyv
