// KyvFaceDenseNet: the landmark and expression networks.
#include "KyvFaceDenseNet.h"

#include "KyvFaceNetFiles.h"
#include "KyvFaceNetLayers.h"
#include "KyvStatus.h"

// Runs one architecture for two purposes, landmark coordinates or expression probabilities, with
// the Kind given to load() choosing the weight file and the number of outputs. Four blocks each
// halve the side and widen the channels, then the last map is averaged and fed to a single fully
// connected layer. load() must succeed before run(), which reads the kind stored there. The
// working tensors are members, so runs on one object must not overlap.
#define LOG_TAG "KyvFaceDenseNet"
#include "KyvLog.h"

namespace kyv::facenet {

// Block 0 binds first and the others bind firstSeparable; the unused one stays unbound, so
// fullFirst has to be checked before either is run.
struct KyvFaceDenseNet::Block {
    bool fullFirst = false;
    KyvFaceNetConvLayer first;  // block 0
    KyvFaceNetSeparableLayer firstSeparable;
    KyvFaceNetSeparableLayer rest[3];
};

namespace {

// Block b reads kChannels[b] channels and writes kChannels[b + 1], so block 2 goes from 64 to 128.
constexpr int32_t kChannels[5] = {3, 32, 64, 128, 256};
// Four halvings of 112 give 56, 28, 14 and 7; pooling over the whole side leaves one value per
// channel.
constexpr int32_t kFinalSide = 7;

}  // namespace

KyvFaceDenseNet::KyvFaceDenseNet() = default;
KyvFaceDenseNet::~KyvFaceDenseNet() = default;

int32_t KyvFaceDenseNet::load(const std::string& folder, Kind kind) {
    mLoaded = false;
    const char* name = kind == Kind::LANDMARKS_68 ? KyvFaceNetFiles::kLandmarks68 : KyvFaceNetFiles::kExpressions;
    const int32_t status = KyvFaceNetFiles::load(folder, name, mWeights);
    if (status != KYV_OK) return status;
    mBlocks.assign(4, Block{});
    bool ok = true;
    for (size_t b = 0; b < mBlocks.size(); ++b) {
        const std::string prefix = "dense" + std::to_string(b);
        const int32_t cin = kChannels[b], cout = kChannels[b + 1];
        Block& block = mBlocks[b];
        block.fullFirst = b == 0;
        if (block.fullFirst) {
            ok = block.first.bind(mWeights, prefix + "/conv0", "filters", "bias", 3, cin, cout) && ok;
        } else {
            ok = block.firstSeparable.bind(mWeights, prefix + "/conv0", cin, cout) && ok;
        }
        for (int32_t i = 0; i < 3; ++i) {
            ok = block.rest[i].bind(mWeights, prefix + "/conv" + std::to_string(i + 1), cout, cout) && ok;
        }
    }
    // The same choice is made in run() from mKind; the two must agree, or the layer would read
    // past its weights.
    const int32_t outputs = kind == Kind::LANDMARKS_68 ? kLandmarkValues : kExpressions;
    mFcWeights = mWeights.find("fc/weights", {kChannels[4], outputs});
    mFcBias = mWeights.find("fc/bias", {outputs});
    if (!ok || mFcWeights == nullptr || mFcBias == nullptr) {
        KYV_LOGE("load: %s/%s lacks tensors of the network", folder.c_str(), name);
        return KYV_FAILED;
    }
    // Stored only once all tensors are found, so a loaded network has a kind that fits its
    // weights.
    mKind = kind;
    mLoaded = true;
    return KYV_OK;
}

// Only the first layer has stride 2. The other three keep side and channels, which lets their
// outputs be added to the running sum.
int32_t KyvFaceDenseNet::runBlock(size_t index, const KyvFaceNetTensor& in, KyvFaceNetForm form,
                                  KyvFaceNetTensor& out) {
    const Block& block = mBlocks[index];
    if (block.fullFirst) {
        block.first.run(form, in, 2, mO1);
    } else {
        block.firstSeparable.run(form, in, 2, mScratch, mO1);
    }
    activate(KyvFaceNetActivation::RELU, mO1.data.data(), mO1.size());
    // o2 = sep(o1); each later step reads ReLU of the running sum.
    block.rest[0].run(form, mO1, 1, mScratch, mO2);
    // The sum itself stays without ReLU: activation goes into mActivated for the next layer, and
    // into out after the last addition. Putting it on mSum directly would change what later steps
    // add to.
    mSum = mO1;
    addInto(mO2.data.data(), mSum.data.data(), mSum.size());
    for (int32_t i = 1; i < 3; ++i) {
        reluCopy(mSum, mActivated);
        block.rest[i].run(form, mActivated, 1, mScratch, mO2);
        addInto(mO2.data.data(), mSum.data.data(), mSum.size());
    }
    reluCopy(mSum, out);
    return KYV_OK;
}

int32_t KyvFaceDenseNet::run(const KyvFaceNetTensor& input, KyvFaceNetForm form, std::vector<float>& out) {
    if (!mLoaded) {
        KYV_LOGE("run: network not loaded");
        return KYV_NOT_READY;
    }
    if (input.h != 112 || input.w != 112 || input.c != 3) {
        KYV_LOGE("run: input of %dx%dx%d, expected 112x112x3", input.h, input.w, input.c);
        return KYV_INVALID_OPERATION;
    }
    const KyvFaceNetTensor* in = &input;
    for (size_t b = 0; b < mBlocks.size(); ++b) {
        // Two buffers used in turn, so a block fills one while its input lies in the other.
        KyvFaceNetTensor& target = mBlockOut[b % 2];
        runBlock(b, *in, form, target);
        in = &target;
    }
    avgPool(*in, kFinalSide, 2, mPooled);
    const int32_t outputs = mKind == Kind::LANDMARKS_68 ? kLandmarkValues : kExpressions;
    pointwise(form, mPooled, mFcWeights, mFcBias, outputs, mFc);
    // Expressions become shares that add up to 1; landmark values leave as the layer gives them.
    if (mKind == Kind::EXPRESSIONS) softmax(mFc.data.data(), mFc.size());
    out.assign(mFc.data.begin(), mFc.data.end());
    return KYV_OK;
}

// Follows the shapes of run() without needing loaded weights. The first layer of block 3, for
// example, costs 49 * (9 * 128 + 128 * 256) = 1662080; its three later layers use cout on both
// sides.
int64_t KyvFaceDenseNet::multiplyAdds(Kind kind) {
    int64_t total = 0;
    int32_t side = 112;
    for (int32_t b = 0; b < 4; ++b) {
        const int64_t cin = kChannels[b], cout = kChannels[b + 1];
        side /= 2;
        const int64_t pixels = static_cast<int64_t>(side) * side;
        total += b == 0 ? pixels * 9 * cin * cout : pixels * (9 * cin + cin * cout);
        total += 3 * pixels * (9 * cout + cout * cout);
    }
    total += static_cast<int64_t>(kChannels[4]) * (kind == Kind::LANDMARKS_68 ? kLandmarkValues : kExpressions);
    return total;
}

}  // namespace kyv::facenet
