// ArcSoftAgeGenderPreview: the age/gender estimator front end: the vendor engine in its fixed memory pool, one estimation at a time, the last estimate.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

#include "ArcSoftAgeGenderLoaders.h"
#include "Kyv_AgeGenderResults_t.h"

namespace kyv {

// The engine is set up by init (a pool of kPoolBytes from libmpbase, a
// memory manager over it, the engine in that manager) and released by uninit
// or the destructor. Every operation takes the object's lock; the wrapper
// calls them from the background-analysis thread.
class ArcSoftAgeGenderPreview {
public:
    static constexpr int64_t kPoolBytes = 0x1700000;

    // The two function tables; either may be null (library missing).
    struct Tables {
        const ArcSoftAgeGenderPreviewFunctionTable* ageGender = nullptr;
        const ArcSoftCommonFunctionTable* common = nullptr;
    };
    // The process-wide tables, loaded on first use.
    static Tables libraryTables();

    // tables is asked by every init that has work to do.
    explicit ArcSoftAgeGenderPreview(std::function<Tables()> tables = &libraryTables);
    ~ArcSoftAgeGenderPreview();
    ArcSoftAgeGenderPreview(const ArcSoftAgeGenderPreview&) = delete;
    ArcSoftAgeGenderPreview& operator=(const ArcSoftAgeGenderPreview&) = delete;

    // 0 when set up now or already; 12 when a function table is missing; 4
    // when the pool or its manager cannot be had; else the vendor's code of
    // the engine set-up (nothing kept).
    int32_t init();
    // Releases the engine, the manager and the pool.
    void uninit();
    // The vendor's estimation; 2 without an engine.
    int32_t detectAGender(const ASVLOFFSCREEN* image, const ASAE_FACEINPUT* faces, ASAE_AGEGENDERRESULT* result);
    // Keeps estimate as the last one.
    void saveResult(const Kyv_age_gender_t* estimate);
    // Whether faceCount faces need a new estimate: true (and the kept
    // estimate cleared) when the count is 0 or differs from the kept one;
    // otherwise true when one of the first faces kept has gender -1 or age 0.
    bool needUpdate(int32_t faceCount);
    bool hasEngine();

private:
    void uninit_locked();

    const std::function<Tables()> mTables;
    const ArcSoftCommonFunctionTable* mCommon = nullptr;         // of the current set-up
    const ArcSoftAgeGenderPreviewFunctionTable* mAgeGender = nullptr;
    void* mBlock = nullptr;
    MHandle mManager = nullptr;
    MHandle mEngine = nullptr;
    std::mutex mLock;  // leaf lock over every member below mTables
    Kyv_age_gender_t mCache;
};

}  // namespace kyv
