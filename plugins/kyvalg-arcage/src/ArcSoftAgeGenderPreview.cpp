// ArcSoftAgeGenderPreview: set-up and release of the vendor engine, the estimation call, the kept estimate.
#include "ArcSoftAgeGenderPreview.h"

#include <algorithm>
#include <utility>

namespace kyv {
namespace {

constexpr int32_t kNoTable = 12;
constexpr int32_t kNoMemory = 4;
constexpr int32_t kNoEngine = 2;

}  // namespace

ArcSoftAgeGenderPreview::Tables ArcSoftAgeGenderPreview::libraryTables() {
    Tables tables;
    tables.ageGender = ArcSoftAgeGenderPreviewLib::get();
    tables.common = ArcSoftCommonLib::get();
    return tables;
}

ArcSoftAgeGenderPreview::ArcSoftAgeGenderPreview(std::function<Tables()> tables) : mTables(std::move(tables)) {}

ArcSoftAgeGenderPreview::~ArcSoftAgeGenderPreview() { uninit(); }

// Takes the block, then the manager over it, then the engine in that manager. A step that fails
// gives back what the earlier steps took and nulls those members, because the first check reads
// any non-null member as a finished set-up.
int32_t ArcSoftAgeGenderPreview::init() {
    std::lock_guard<std::mutex> lock(mLock);
    if (mBlock != nullptr || mManager != nullptr || mEngine != nullptr) return 0;
    // Calling an empty std::function would throw, so it counts as two missing tables and init
    // returns 12.
    const Tables tables = mTables ? mTables() : Tables{};
    // The loaders have logged what is missing.
    if (tables.ageGender == nullptr || tables.common == nullptr) return kNoTable;
    // Both tables are kept before the first allocation, since uninit_locked releases through them.
    mCommon = tables.common;
    mAgeGender = tables.ageGender;
    mBlock = mCommon->MMemAlloc(nullptr, kPoolBytes);
    if (mBlock == nullptr) return kNoMemory;
    mManager = mCommon->MMemMgrCreate(mBlock, kPoolBytes);
    if (mManager == nullptr) {
        mCommon->MMemFree(nullptr, mBlock);
        mBlock = nullptr;
        return kNoMemory;
    }
    const MRESULT status = mAgeGender->ASAE_InitAgeGenderEngine(mManager, &mEngine, nullptr);
    if (status != MOK) {
        // Whatever a failed set-up left in the handle is dropped, so hasEngine and detectAGender
        // do not take it for an engine.
        mEngine = nullptr;
        mCommon->MMemMgrDestroy(mManager);
        mCommon->MMemFree(nullptr, mBlock);
        mManager = nullptr;
        mBlock = nullptr;
        return status;
    }
    return 0;
}

void ArcSoftAgeGenderPreview::uninit() {
    std::lock_guard<std::mutex> lock(mLock);
    uninit_locked();
}

// The caller holds mLock. The release runs backwards through the set-up, because the engine lives
// in the manager and the manager in the block. Each pointer is nulled, so a second call does
// nothing and init can start afresh.
void ArcSoftAgeGenderPreview::uninit_locked() {
    if (mManager != nullptr) {
        if (mEngine != nullptr) {
            mAgeGender->ASAE_UninitAgeGenderEngine(mManager, &mEngine);
            mEngine = nullptr;
        }
        mCommon->MMemMgrDestroy(mManager);
        mManager = nullptr;
    }
    if (mBlock != nullptr) {
        mCommon->MMemFree(nullptr, mBlock);
        mBlock = nullptr;
    }
}

int32_t ArcSoftAgeGenderPreview::detectAGender(const ASVLOFFSCREEN* image, const ASAE_FACEINPUT* faces,
                                               ASAE_AGEGENDERRESULT* result) {
    std::lock_guard<std::mutex> lock(mLock);
    if (mEngine == nullptr) return kNoEngine;
    return mAgeGender->ASAE_AgeGenderEstimation_Preview(mManager, mEngine, image, faces, result, nullptr, nullptr);
}

bool ArcSoftAgeGenderPreview::hasEngine() {
    std::lock_guard<std::mutex> lock(mLock);
    return mEngine != nullptr;
}

void ArcSoftAgeGenderPreview::saveResult(const Kyv_age_gender_t* estimate) {
    if (estimate == nullptr) return;
    std::lock_guard<std::mutex> lock(mLock);
    mCache = *estimate;
}

// With a kept count of 3, a call with 2 faces clears the estimate and returns true. With equal
// counts the estimate stays, and ages {30, 0} still give true because of the second face.
bool ArcSoftAgeGenderPreview::needUpdate(int32_t faceCount) {
    std::lock_guard<std::mutex> lock(mLock);
    if (faceCount == 0 || faceCount != mCache.count) {
        mCache = Kyv_age_gender_t();
        return true;
    }
    // Bounds the loop by the array size should the count exceed kMaxFaces.
    const int32_t n = std::clamp(faceCount, 0, Kyv_age_gender_t::kMaxFaces);
    for (int32_t i = 0; i < n; ++i) {
        if (mCache.gender[i] == -1 || mCache.age[i] == 0) return true;
    }
    return false;
}

}  // namespace kyv
