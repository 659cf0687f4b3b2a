// KyvDynamicRangeVotePause: pauses the classifier's dynamic-range voting at construction, resumes it at destruction.
#include "KyvDynamicRangeVotePause.h"

#include "KyvEngine.h"
#include "KyvSceneClassifier.h"

namespace kyv {

KyvDynamicRangeVotePause::KyvDynamicRangeVotePause(KyvEngine* engine)
    : mClassifier(engine != nullptr ? engine->getSceneClassifier() : nullptr) {
    if (mClassifier) mClassifier->pauseKyvDynamicRangeHistory();
}

KyvDynamicRangeVotePause::~KyvDynamicRangeVotePause() {
    if (mClassifier) mClassifier->resumeKyvDynamicRangeHistory();
}

}  // namespace kyv
