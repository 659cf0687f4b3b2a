// KyvAgeGenderNet: the age and gender network.
#include "KyvAgeGenderNet.h"

#include "KyvFaceNetFiles.h"
#include "KyvFaceNetLayers.h"
#include "KyvStatus.h"

// Estimates age and the probability of a male face from a 112x112x3 tensor. load() reads the
// weights and binds each layer to its tensors, and it must succeed before run() will work. run()
// takes the image through an entry convolution, two reductions, two residual middle blocks, a
// third reduction and an exit separable convolution, then averages the result into 512 features
// that both heads read. The intermediate tensors are members that are overwritten from step to
// step, so two run() calls on one object must not overlap.
#define LOG_TAG "KyvAgeGenderNet"
#include "KyvLog.h"

namespace kyv::facenet {

struct KyvAgeGenderNet::Reduction {
    KyvFaceNetSeparableLayer sep[2];
    KyvFaceNetConvLayer expansion;
};

struct KyvAgeGenderNet::Middle {
    KyvFaceNetSeparableLayer sep[3];
};

KyvAgeGenderNet::KyvAgeGenderNet() = default;
KyvAgeGenderNet::~KyvAgeGenderNet() = default;

int32_t KyvAgeGenderNet::load(const std::string& folder) {
    // Cleared before anything is touched, so a reload that fails part way leaves run() refusing
    // instead of working with half-bound layers.
    mLoaded = false;
    const int32_t status = KyvFaceNetFiles::load(folder, KyvFaceNetFiles::kAgeGender, mWeights);
    if (status != KYV_OK) return status;
    mEntryFilter = mWeights.find("entry_flow/conv_in/filters", {3, 3, 3, 32});
    mEntryBias = mWeights.find("entry_flow/conv_in/bias", {32});
    bool ok = mEntryFilter != nullptr && mEntryBias != nullptr;
    struct Shape {
        const char* prefix;
        int32_t cin, cout;
    };
    const Shape reductions[3] = {{"entry_flow/reduction_block_0", 32, 64},
                                 {"entry_flow/reduction_block_1", 64, 128},
                                 {"exit_flow/reduction_block", 128, 256}};
    // Fresh blocks drop whatever an earlier load had bound.
    mReductions.assign(3, Reduction{});
    for (size_t i = 0; i < 3; ++i) {
        const std::string prefix = reductions[i].prefix;
        Reduction& block = mReductions[i];
        // bind() stands to the left of && ok, so it is still called for the later layers after an
        // earlier one has failed.
        ok = block.sep[0].bind(mWeights, prefix + "/separable_conv0", reductions[i].cin, reductions[i].cout) && ok;
        ok = block.sep[1].bind(mWeights, prefix + "/separable_conv1", reductions[i].cout, reductions[i].cout) && ok;
        // The 1x1 expansion takes the shortcut from cin to cout channels; without it the shortcut
        // could not be added to the main path.
        ok = block.expansion.bind(mWeights, prefix + "/expansion_conv", "filters", "bias", 1, reductions[i].cin,
                                  reductions[i].cout) &&
             ok;
    }
    mMiddles.assign(2, Middle{});
    for (size_t i = 0; i < 2; ++i) {
        for (int32_t j = 0; j < 3; ++j) {
            const std::string prefix =
                    "middle_flow/main_block_" + std::to_string(i) + "/separable_conv" + std::to_string(j);
            // With 128 channels in and out, a middle block can add its input to its result without
            // a projection.
            ok = mMiddles[i].sep[j].bind(mWeights, prefix, 128, 128) && ok;
        }
    }
    mExitDepthwise = mWeights.find("exit_flow/separable_conv/depthwise_filter", {3, 3, 256, 1});
    mExitPointwise = mWeights.find("exit_flow/separable_conv/pointwise_filter", {1, 1, 256, 512});
    mExitBias = mWeights.find("exit_flow/separable_conv/bias", {512});
    // The heads are stored as inputs by outputs, the layout of a 1x1 convolution, which is why
    // run() can apply them with pointwise().
    mAgeWeights = mWeights.find("fc/age/weights", {512, 1});
    mAgeBias = mWeights.find("fc/age/bias", {1});
    mGenderWeights = mWeights.find("fc/gender/weights", {512, 2});
    mGenderBias = mWeights.find("fc/gender/bias", {2});
    ok = ok && mExitDepthwise != nullptr && mExitPointwise != nullptr && mExitBias != nullptr &&
         mAgeWeights != nullptr && mAgeBias != nullptr && mGenderWeights != nullptr && mGenderBias != nullptr;
    if (!ok) {
        KYV_LOGE("load: %s/%s lacks tensors of the network", folder.c_str(), KyvFaceNetFiles::kAgeGender);
        return KYV_FAILED;
    }
    mLoaded = true;
    return KYV_OK;
}

// The input is read again for the shortcut after out has been written, so in and out must be
// different tensors, and in must not be mA, mB or mActivated either. activateInput is false for
// the first reduction because run() has already applied ReLU to its input.
void KyvAgeGenderNet::reduce(const Reduction& block, const KyvFaceNetTensor& in, KyvFaceNetForm form,
                             bool activateInput, KyvFaceNetTensor& out) {
    // a = maxpool(sep(ReLU(sep(in or ReLU(in))))); b = 1x1 stride 2 of in.
    if (activateInput) {
        reluCopy(in, mActivated);
        block.sep[0].run(form, mActivated, 1, mScratch, mA);
    } else {
        block.sep[0].run(form, in, 1, mScratch, mA);
    }
    reluCopy(mA, mActivated);
    block.sep[1].run(form, mActivated, 1, mScratch, mA);
    maxPool(mA, 3, 2, out);
    // The shortcut reads the input as it came, before any ReLU taken here. Its stride of 2 matches
    // the pooling, so both sides have the same shape for the sum.
    block.expansion.run(form, in, 2, mB);
    addInto(mB.data.data(), out.data.data(), out.size());
}

int32_t KyvAgeGenderNet::run(const KyvFaceNetTensor& input, KyvFaceNetForm form, Result& result) {
    if (!mLoaded) {
        KYV_LOGE("run: network not loaded");
        return KYV_NOT_READY;
    }
    if (input.h != 112 || input.w != 112 || input.c != 3) {
        KYV_LOGE("run: input of %dx%dx%d, expected 112x112x3", input.h, input.w, input.c);
        return KYV_INVALID_OPERATION;
    }
    conv(form, input, mEntryFilter, mEntryBias, 3, 3, 32, 2, KyvFaceNetPadding::SAME, mX[0]);
    activate(KyvFaceNetActivation::RELU, mX[0].data.data(), mX[0].size());
    // mX[0] and mX[1] take turns as source and target: 56x56x32 becomes 28x28x64 in mX[1], then
    // 14x14x128 back in mX[0].
    reduce(mReductions[0], mX[0], form, false, mX[1]);
    reduce(mReductions[1], mX[1], form, true, mX[0]);
    for (const Middle& block : mMiddles) {
        // x = x + sep(ReLU(sep(ReLU(sep(ReLU(x)))))).
        reluCopy(mX[0], mActivated);
        block.sep[0].run(form, mActivated, 1, mScratch, mA);
        for (int32_t j = 1; j < 3; ++j) {
            reluCopy(mA, mActivated);
            block.sep[j].run(form, mActivated, 1, mScratch, mA);
        }
        // mX[0] still holds the block's input here, because each ReLU went into mActivated; the
        // sum then becomes the next block's input.
        addInto(mA.data.data(), mX[0].data.data(), mX[0].size());
    }
    reduce(mReductions[2], mX[0], form, true, mX[1]);
    depthwise(form, mX[1], mExitDepthwise, nullptr, 1, mScratch);
    pointwise(form, mScratch, mExitPointwise, mExitBias, 512, mA);
    activate(KyvFaceNetActivation::RELU, mA.data.data(), mA.size());
    avgPool(mA, 7, 2, mPooled);
    pointwise(form, mPooled, mAgeWeights, mAgeBias, 1, mOut);
    // Taken before the gender head overwrites mOut. No activation or clamp follows the age head,
    // so the value can be fractional or even negative.
    result.age = mOut.data[0];
    pointwise(form, mPooled, mGenderWeights, mGenderBias, 2, mOut);
    softmax(mOut.data.data(), 2);
    result.maleProbability = mOut.data[0];
    return KYV_OK;
}

// Counts depthwise and pointwise products only, leaving out biases, pooling and activations. The
// sizes are written by hand and must follow run(): sep(7, 256, 512) is 49 * (2304 + 131072) =
// 6535424.
int64_t KyvAgeGenderNet::multiplyAdds() {
    auto sep = [](int64_t side, int64_t cin, int64_t cout) { return side * side * (9 * cin + cin * cout); };
    int64_t total = 56 * 56 * 9 * 3 * 32;
    total += sep(56, 32, 64) + sep(56, 64, 64) + 28 * 28 * 32 * 64;
    total += sep(28, 64, 128) + sep(28, 128, 128) + 14 * 14 * 64 * 128;
    total += 6 * sep(14, 128, 128);
    total += sep(14, 128, 256) + sep(14, 256, 256) + 7 * 7 * 128 * 256;
    total += sep(7, 256, 512) + 512 * 3;
    return total;
}

}  // namespace kyv::facenet
