// KyvDynamicRangeVotePause: the scene classifier's dynamic-range voting held for one scope of a capture.
#pragma once

#include <memory>

namespace kyv {

class KyvEngine;
class KyvSceneClassifier;

// The bracket and focus-bracket state machines (HDR, super night, ZodArize)
// hold the classifier's dynamic-range voting while they go through their
// collected frames, so that the frames made for the capture do not vote, and
// let it go again on every way out of that scope. Made and dropped on the
// thread that processes the request filters; the classifier's pause counter
// is an atomic the foreground-analysis thread reads.
class KyvDynamicRangeVotePause {
public:
    // engine: borrowed for the call, may be null (then nothing is paused).
    explicit KyvDynamicRangeVotePause(KyvEngine* engine);
    // Resumes the voting of the classifier paused at construction.
    ~KyvDynamicRangeVotePause();
    KyvDynamicRangeVotePause(const KyvDynamicRangeVotePause&) = delete;
    KyvDynamicRangeVotePause& operator=(const KyvDynamicRangeVotePause&) = delete;

private:
    std::shared_ptr<KyvSceneClassifier> mClassifier;
};

}  // namespace kyv
