// KyvAlgConfigBase: base of the algorithm adapters a capture state machine chains (identity, links, boost, orientation, cancel).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "KyvAlgorithmIds.h"
#include "RefBase.h"
#include "StrongPointer.h"

namespace kyv {

class KyvStateMachineBase;

// One adapter runs one algorithm of a state machine's chain; each adapter's
// output feeds the next one. The chain holds its adapters forward by strong
// reference and backward by weak reference, so a chain dropped without
// clearing its links frees every adapter. The owner is borrowed: the state
// machine outlives its adapters' use of it and clears its chain when it goes.
//
// Links, boost mark and orientation are set on the snapshot management thread
// while the state machine prepares, before any other thread sees the adapter;
// cancelAsync may be called from any thread.
class KyvAlgConfigBase : public RefBase {
public:
    KyvAlgConfigBase(KyvStateMachineBase* owner, Kyv_algorithms_e algorithmId, const char* name, const char* version);
    KyvAlgConfigBase(const KyvAlgConfigBase&) = delete;
    KyvAlgConfigBase& operator=(const KyvAlgConfigBase&) = delete;
    ~KyvAlgConfigBase() override;

    Kyv_algorithms_e getAlgorithmId() const { return mAlgorithmId; }
    const std::string& getName() const { return mName; }
    const std::string& getVersion() const { return mVersion; }
    KyvStateMachineBase* getOwner() const { return mOwner; }

    // Chain links; an end of the chain has none. Under the owner's exclusive adapter lock.
    void setNextAlgorithm(const sp<KyvAlgConfigBase>& next);
    void setPrevAlgorithm(const sp<KyvAlgConfigBase>& prev);
    sp<KyvAlgConfigBase> getNextAlgorithm() const;
    sp<KyvAlgConfigBase> getPrevAlgorithm() const;

    // 1 runs the algorithm under a CPU boost.
    void setBoost(int32_t boost) { mBoost = boost; }
    int32_t getBoost() const { return mBoost; }

    // Device orientation of the capture, -1 until the owner prepares.
    void setOrientation(int32_t orientation) { mOrientation = orientation; }
    int32_t getOrientation() const { return mOrientation; }

    // Any thread. Asks the adapter and its plug-in to stop; wait is ignored
    // by adapters that have nothing running.
    virtual void cancelAsync(bool wait);
    bool isCanceled() const { return mCanceled.load(std::memory_order_acquire); }
    // Whether the adapter's algorithm is enabled; the base is.
    virtual bool isEnabled() const { return true; }

private:
    KyvStateMachineBase* const mOwner;  // borrowed
    const Kyv_algorithms_e mAlgorithmId;
    const std::string mName;
    const std::string mVersion;
    mutable std::mutex mLinkLock;  // guards the two links
    sp<KyvAlgConfigBase> mNext;
    wp<KyvAlgConfigBase> mPrev;
    int32_t mBoost = 0;
    int32_t mOrientation = -1;
    std::atomic<bool> mCanceled{false};
};

}  // namespace kyv
