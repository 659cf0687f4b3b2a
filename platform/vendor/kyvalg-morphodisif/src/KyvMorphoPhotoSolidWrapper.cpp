// KyvMorphoPhotoSolidWrapper: the shell's identity and frame counts.
#include "KyvMorphoPhotoSolidWrapper.h"

#include "KyvAlgorithmIds.h"

namespace kyv {

// Fixes the identity that the constructor hands to the KyvAlgorithmWrapper base, and sets the
// least number of input and output frames to one each.
const uint32_t KyvMorphoPhotoSolidWrapper::algorithmID = KYV_ALGO_PHOTO_SOLID;
const char* const KyvMorphoPhotoSolidWrapper::algorithmName = "KyvLowLightFrameStack";
const char* const KyvMorphoPhotoSolidWrapper::algorithmVersion = "00.00.000";

// The base is initialised before the members, so it receives the interface before std::move
// empties the parameter.
KyvMorphoPhotoSolidWrapper::KyvMorphoPhotoSolidWrapper(KyvAlgWrapperParent* parent,
                                                       sp<KyvPhotoSolidInterface> interface)
    : KyvAlgorithmWrapper(parent, interface, algorithmID, algorithmName, algorithmVersion),
      mPhotoSolidInterface(std::move(interface)) {
    mMinInputFrames = 1;
    mMinOutputFrames = 1;
}

KyvMorphoPhotoSolidWrapper::~KyvMorphoPhotoSolidWrapper() {
    // The scratch goes first, while this object still holds its interface reference.
    mScratch.clear();
    mPhotoSolidInterface.clear();
}

}  // namespace kyv
