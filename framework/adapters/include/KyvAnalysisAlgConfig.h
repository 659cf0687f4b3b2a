// KyvAnalysisAlgConfig<Cfg,Res>: the analysis adapter template that keeps a results object beside its configuration and wrapper.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

#include "KyvAlgConfigBase.h"
#include "KyvAlgResultsBase.h"
#include "KyvAlgorithmWrapperBase.h"
#include "KyvStatus.h"
#include "StrongPointer.h"
#include "android/log.h"

namespace kyv {

// Cfg is a shared pointer to the algorithm's constant configuration record,
// Res a shared pointer to its results type (derived from KyvAlgResultsBase).
// The derived adapter creates the results object and the wrapper in its
// constructor; the template starts with both empty.
//
// The analysis loop that owns the adapter runs init, prepare and process on
// its thread, then updateResults, which turns the wrapper's output into the
// results object; other threads get the values by copyResults into an object
// of their own (the loop's results store) while the loop holds the store's
// lock. The results reference is guarded by mResultsLock, a leaf lock taken
// only to read or replace it and while updateResults writes the values.
//
// getVendorData and logActive stay pure: every concrete adapter says what it
// has. The other slots keep the adapter base's behaviour.
template <typename Cfg, typename Res>
class KyvAnalysisAlgConfig : public KyvAlgConfigBase {
public:
    using Results = typename Res::element_type;
    static_assert(std::is_base_of<KyvAlgResultsBase, Results>::value,
                  "the results type derives from KyvAlgResultsBase");

    // owner: the analysis loop (foreground or background), may be null
    // (an adapter run on request); borrowed for the adapter's life.
    KyvAnalysisAlgConfig(KyvAlgOwnerIntf* owner, Kyv_algorithms_e algorithmId, const char* name,
                         const char* version, Cfg config)
        : KyvAlgConfigBase(owner, algorithmId, name, version), mAlgParams(std::move(config)) {}
    ~KyvAnalysisAlgConfig() override {
        mAlgWrapper.clear();
        mResults.reset();
        mAlgParams.reset();
    }

    std::shared_ptr<KyvVendorData> getVendorData() override = 0;
    bool logActive() override = 0;

    // The loop's thread, after a run. failed: the run failed; the results are
    // marked invalid and keep their other values. Otherwise the wrapper's
    // output is translated into them (translateResults). 0; 8 with "%s:
    // Results NULL" without results object or wrapper output.
    int32_t updateResults(bool failed) override {
        std::lock_guard<std::mutex> lock(mResultsLock);
        if (mResults == nullptr || !hasWrapperOutput()) {
            __android_log_print(ANDROID_LOG_ERROR, logTag(), "%s: Results NULL", __func__);
            return KYV_OBJECT_MISSING;
        }
        if (failed) {
            mResults->mValid = false;
            return KYV_OK;
        }
        translateResults(*mResults);
        return KYV_OK;
    }

    // Any thread. dst receives the values of the adapter's results (valid
    // flag, algorithm id, version and payload) and keeps its identity and
    // its own name. 0; 8 for an empty dst ("%s: Error null results
    // pointer"), or for a dst of another algorithm id or type, or when the
    // adapter has no results ("%s: Error mismatch results types or
    // version"): dst is then unchanged.
    int32_t copyResults(std::shared_ptr<KyvAlgResultsBase>& dst) override {
        if (dst == nullptr) {
            __android_log_print(ANDROID_LOG_ERROR, logTag(), "%s: Error null results pointer", __func__);
            return KYV_OBJECT_MISSING;
        }
        Res source;
        {
            std::lock_guard<std::mutex> lock(mResultsLock);
            source = mResults;
        }
        Results* target = dynamic_cast<Results*>(dst.get());
        if (source == nullptr || target == nullptr || dst->mAlgorithmId != source->mAlgorithmId) {
            __android_log_print(ANDROID_LOG_ERROR, logTag(), "%s: Error mismatch results types or version",
                                __func__);
            return KYV_OBJECT_MISSING;
        }
        {
            std::lock_guard<std::mutex> lock(mResultsLock);
            if (target->mName == source->mName) {
                // The usual case, the target keeping the same name: copied
                // straight into the target, whose storage is reused.
                *target = *source;
                return KYV_OK;
            }
        }
        Results copy;
        {
            std::lock_guard<std::mutex> lock(mResultsLock);
            copy = *source;
        }
        // A results type may bring its own swap (found by argument lookup).
        std::string name = std::move(target->mName);
        using std::swap;
        swap(*target, copy);
        target->mName = std::move(name);
        return KYV_OK;
    }

    const Cfg& getAlgParams() const { return mAlgParams; }
    // Any thread. The results object (shared; its values change under the
    // adapter's updateResults).
    Res getResults() const {
        std::lock_guard<std::mutex> lock(mResultsLock);
        return mResults;
    }
    const sp<KyvAlgorithmWrapperBase>& getAlgWrapper() const { return mAlgWrapper; }

protected:
    // The tag of the template's lines: the concrete adapter's class name.
    virtual const char* logTag() const { return kLogTag; }
    // Whether the wrapper's output exists; the template has none of its own.
    virtual bool hasWrapperOutput() const { return mAlgWrapper != nullptr; }
    // Writes the wrapper's output into results (under mResultsLock); the
    // template has nothing to translate.
    virtual void translateResults(Results& /*results*/) {}
    // Construction: the results object the adapter fills.
    void setResults(Res results) {
        std::lock_guard<std::mutex> lock(mResultsLock);
        mResults = std::move(results);
    }

    Cfg mAlgParams;
    sp<KyvAlgorithmWrapperBase> mAlgWrapper;

private:
    static constexpr const char* kLogTag = "KyvAnalysisAlgConfig";

    mutable std::mutex mResultsLock;  // leaf lock over mResults and its values
    Res mResults;
};

}  // namespace kyv
