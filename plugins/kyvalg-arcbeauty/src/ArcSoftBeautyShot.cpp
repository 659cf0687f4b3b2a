// ArcSoftBeautyShot: faces, per-face strengths and the library's calls.
#include "ArcSoftBeautyShot.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ArcSoftBeautyShotLoader.h"

#define LOG_TAG "ArcSoftBeautyShot"
#include "KyvLog.h"
#include "KyvSaturatedMath.h"

namespace kyv {

namespace {

// Columns of a strength row (the configuration's keys).
enum Column : int32_t {
    // The numbers are positions in every strength row, so the default tables and fromConfig must
    // list their values in this order. Columns 0 to 9 serve capture and the last two serve
    // preview; chooseStrengths relies on the preview pair standing at the end.
    kSkinSoften = 0,
    kSkinWhiten = 1,
    kAntiShine = 2,
    kTeethWhiten = 3,
    kEyeEnlarge = 4,
    kEyeBrighten = 5,
    kTZoneHighlight = 6,
    kSlenderFace = 7,
    kDeBlemish = 8,
    kDePouch = 9,
    kSkinSoftenPreview = 10,
    kSkinWhitenPreview = 11,
};

// Debug lines of the beauty plug-ins.
constexpr int32_t kBeautyDebugIndex = 10;

// The row of the level table used when age or gender does not decide.
constexpr int32_t kFallbackRow = 4;

// Turns the configuration's named fields into rows by position. The list must match Column
// exactly, since a swapped pair would still compile and send one effect's strength to another.
ArcSoftBeautyShot::Table fromConfig(const Kyv_BeautyShotConfig_Vndr3_t::LevelTable& levels) {
    ArcSoftBeautyShot::Table table{};
    for (size_t r = 0; r < table.size(); ++r) {
        const Kyv_beautyLevel_t& l = levels[r];
        table[r] = {l.skinSoften, l.skinWhiten,   l.antiShine, l.teethWhiten,       l.eyeEnlarge,
                    l.eyeBrighten, l.tZoneHighlight, l.slenderFace, l.deBlemish, l.dePouch,
                    l.skinSoftenPreview, l.skinWhitenPreview};
    }
    return table;
}

}  // namespace

// Row r belongs to level r + 1: level 3 takes row 2, with skin softening 36 for capture and 65 for
// preview. Auto mode also takes row 4 from here when age or gender does not decide.
const ArcSoftBeautyShot::Table& ArcSoftBeautyShot::defaultLevelTable() {
    static const Table table = {{{10, 4, 0, 0, 0, 0, 0, 0, 1, 0, 30, 10},
                                 {19, 6, 0, 0, 0, 5, 0, 0, 1, 0, 50, 20},
                                 {36, 10, 10, 5, 10, 5, 17, 6, 1, 0, 65, 30},
                                 {40, 15, 20, 10, 13, 5, 20, 10, 1, 0, 70, 35},
                                 {45, 20, 25, 15, 16, 5, 25, 15, 1, 0, 75, 40},
                                 {48, 23, 27, 20, 20, 5, 27, 18, 1, 0, 80, 45},
                                 {50, 25, 30, 25, 23, 5, 30, 20, 1, 0, 85, 50}}};
    return table;
}

// Indexed by decade of age: a face of 34 takes row 3, with skin softening 36 and whitening 16 for
// capture.
const ArcSoftBeautyShot::Table& ArcSoftBeautyShot::defaultMaleTable() {
    static const Table table = {{{7, 0, 0, 0, 6, 0, 0, 0, 0, 0, 20, 0},
                                 {15, 8, 16, 10, 8, 5, 20, 7, 1, 0, 30, 20},
                                 {36, 16, 16, 20, 14, 5, 23, 9, 1, 0, 55, 35},
                                 {36, 16, 16, 20, 14, 5, 23, 9, 1, 0, 55, 35},
                                 {20, 16, 16, 20, 14, 5, 23, 7, 1, 0, 40, 35},
                                 {20, 16, 16, 10, 5, 5, 15, 7, 1, 0, 40, 35},
                                 {20, 8, 0, 10, 5, 5, 0, 0, 1, 0, 40, 20}}};
    return table;
}

// Indexed by decade like the male table, but row 0 is in use here: a face of 5 takes skin
// softening 15 and whitening 8 for capture.
const ArcSoftBeautyShot::Table& ArcSoftBeautyShot::defaultFemaleTable() {
    static const Table table = {{{15, 8, 0, 0, 8, 0, 0, 0, 0, 0, 30, 20},
                                 {20, 16, 16, 10, 12, 5, 17, 7, 1, 0, 40, 35},
                                 {40, 28, 16, 20, 17, 5, 25, 11, 1, 0, 60, 50},
                                 {40, 28, 16, 20, 17, 5, 25, 11, 1, 0, 60, 50},
                                 {36, 28, 16, 20, 17, 5, 25, 7, 1, 0, 55, 50},
                                 {36, 16, 16, 10, 8, 5, 17, 7, 1, 0, 55, 35},
                                 {36, 16, 0, 10, 8, 5, 0, 0, 1, 0, 55, 35}}};
    return table;
}

// Returns codes that orientationDegrees understands. A roll of 90 gives code 3 and then 270
// degrees, a roll of -90 gives code 2 and then 90, and a roll of 180 gives code 4 and then 180.
int32_t ArcSoftBeautyShot::orientationCode(int32_t roll) {
    // In 64 bits: the camera's roll may be INT32_MIN, whose magnitude no int32 holds.
    const int64_t magnitude = std::abs(static_cast<int64_t>(roll));
    if (magnitude < 46) return 1;
    if (magnitude <= 135) return roll > 0 ? 3 : 2;
    return 4;
}

int64_t ArcSoftBeautyShot::orientationDegrees(int32_t code) {
    static constexpr int64_t kDegrees[] = {0, 90, 270, 180, 30, 60, 120, 150, 210, 240, 300, 330};
    // Codes start at 1, hence the subtraction. A code outside 1 to 12 gives 270, the same as code
    // 3.
    return (code >= 1 && code <= 12) ? kDegrees[code - 1] : 270;
}

ArcSoftBeautyShot::ArcSoftBeautyShot(DataType type)
    : mDataType(type),
      mLevelTable(defaultLevelTable()),
      mMaleTable(defaultMaleTable()),
      mFemaleTable(defaultFemaleTable()) {
    KYV_LOGAD(kBeautyDebugIndex, "%s: E dataType %d ", "ArcSoftBeautyShot", mDataType);
    // A gender of -1 matches neither table, so in Auto mode a face uses the fallback row until a
    // gender has been set for it.
    std::fill(std::begin(mFaceData.gender), std::end(mFaceData.gender), -1);
}

ArcSoftBeautyShot::~ArcSoftBeautyShot() {
    KYV_LOGAD(kBeautyDebugIndex, "%s: E dataType %d ", "~ArcSoftBeautyShot", mDataType);
    std::lock_guard<std::mutex> lock(mLock);
    // mObject is set only after a successful Init, so UnInit is due here, and it must come before
    // Release gives the object up.
    if (mObject != nullptr) {
        mObject->UnInit();
        mObject->Release();
        mObject = nullptr;
    }
}

// Returns 1 for success and 0 for failure, unlike the vendor calls, where MOK means success. A
// repeated call keeps the existing object and returns 1, and after a failure init may be called
// again because mObject is still null.
int32_t ArcSoftBeautyShot::init() {
    std::lock_guard<std::mutex> lock(mLock);
    if (mObject != nullptr) return 1;
    ArcSoftBeautyShotLibFunctionTable* table = ArcSoftBeautyShotLib::get();
    if (table == nullptr) {
        KYV_LOGE("%s: Error loading symbol 'Create_BeautyShot_Algorithm'", __func__);
        return 0;
    }
    IArcBeautyShot* object = nullptr;
    const MRESULT created = table->Create_BeautyShot_Algorithm(0, &object);
    if (created != MOK || object == nullptr) {
        KYV_LOGE("%s: Error creating module, %d", __func__, created);
        return 0;
    }
    const MRESULT initialised = object->Init(mDataType);
    if (initialised != MOK) {
        KYV_LOGE("%s: Error initializing module, %ld", __func__, static_cast<long>(initialised));
        // The object was created but not initialised, so it is released without UnInit.
        object->Release();
        return 0;
    }
    mObject = object;
    return 1;
}

const char* ArcSoftBeautyShot::getVersion() {
    std::lock_guard<std::mutex> lock(mLock);
    return mObject != nullptr ? mObject->GetVersion() : "";
}

// The threshold is taken from every configuration, but a table is replaced only when its present
// flag is set. The others keep what they had, at first the defaults.
void ArcSoftBeautyShot::setBeautyEffectConfig(const Kyv_BeautyShotConfig_Vndr3_t* config) {
    if (config == nullptr) return;
    mFaceCountThreshold = config->perfBeautyThreshold;
    if (config->beautyLevelsPresent) mLevelTable = fromConfig(config->beautyLevelArray);
    if (config->maleAgeLevelsPresent) mMaleTable = fromConfig(config->beautyArrayForMale);
    if (config->femaleAgeLevelsPresent) mFemaleTable = fromConfig(config->beautyArrayForFeMale);
}

// Reads each atomic once into a plain member, so a later change by the owner has no effect until
// this is called again.
void ArcSoftBeautyShot::setBeautyModeParam(const Kyv_beauty_params_t* params) {
    if (params == nullptr) return;
    mMode = params->mode.load();
    mLevel = params->level.load();
    mActive = params->active.load();
}

// Takes camera faces: the list is cut at kMaxUsedFaces and each roll becomes an orientation code.
// Ages and genders are left alone, so slot k keeps its earlier ones until setAgeGender replaces
// them.
void ArcSoftBeautyShot::setFaceData(const std::vector<camera_face_t>& faces, bool scale, double sx, double sy) {
    const int32_t count = std::min(static_cast<int32_t>(faces.size()), kMaxUsedFaces);
    mFaceData.faceCount = count;
    for (int32_t k = 0; k < count; ++k) {
        const camera_face_t& face = faces[static_cast<size_t>(k)];
        std::copy(std::begin(face.rect), std::end(face.rect), mFaceData.rect[k]);
        mFaceData.smileDegree[k] = face.smile_degree;
        mFaceData.orientation[k] = orientationCode(face.roll_dir);
        if (scale) {
            // The x edges use sx and the y edges sy: {100, 40, 200, 140} with sx 2 and sy 0.5
            // becomes {200, 20, 400, 70}.
            mFaceData.rect[k][0] = kyvInt32FromDouble(mFaceData.rect[k][0] * sx);
            mFaceData.rect[k][1] = kyvInt32FromDouble(mFaceData.rect[k][1] * sy);
            mFaceData.rect[k][2] = kyvInt32FromDouble(mFaceData.rect[k][2] * sx);
            mFaceData.rect[k][3] = kyvInt32FromDouble(mFaceData.rect[k][3] * sy);
        }
    }
}

// Replaces the whole record, ages and genders included, so a setAgeGender meant for these faces
// must come afterwards. The orientations are taken as codes already, not as roll angles.
void ArcSoftBeautyShot::setFaceData(const faceData_t* faces, bool scale, double sx, double sy) {
    if (faces == nullptr) return;
    mFaceData = *faces;
    if (!scale) return;
    // The stored count stays as the caller gave it; only the loop is bounded, and the later
    // readers clamp it again for themselves.
    const int32_t count = std::clamp(mFaceData.faceCount, 0, kMaxFaces);
    for (int32_t k = 0; k < count; ++k) {
        mFaceData.rect[k][0] = kyvInt32FromDouble(mFaceData.rect[k][0] * sx);
        mFaceData.rect[k][1] = kyvInt32FromDouble(mFaceData.rect[k][1] * sy);
        mFaceData.rect[k][2] = kyvInt32FromDouble(mFaceData.rect[k][2] * sx);
        mFaceData.rect[k][3] = kyvInt32FromDouble(mFaceData.rect[k][3] * sy);
    }
}

// Pairs by index: estimate k goes to face k, so both lists must have the same face order. The face
// count does not change, and slots beyond the estimate's count keep their old age and gender.
void ArcSoftBeautyShot::setAgeGender(const Kyv_age_gender_t* ageGender) {
    if (ageGender == nullptr) return;
    const int32_t count = std::clamp(ageGender->count, 0, kMaxUsedFaces);
    for (int32_t k = 0; k < count; ++k) {
        mFaceData.age[k] = ageGender->age[k];
        mFaceData.gender[k] = ageGender->gender[k];
    }
}

// The record borrows the buffers' plane addresses and copies no pixels. It is zeroed first, so the
// planes and pitches not set here are null and 0. Luma and chroma share a stride because an
// interleaved chroma row is as wide as a luma row.
void ArcSoftBeautyShot::convertImageData(const ZSLBuffers_t& buffers, ASVLOFFSCREEN* image) {
    std::memset(image, 0, sizeof(*image));
    image->u32PixelArrayFormat = ASVL_PAF_NV21;
    image->i32Width = buffers.width;
    image->i32Height = buffers.height;
    image->ppu8Plane[0] = buffers.luma;
    image->ppu8Plane[1] = buffers.chroma;
    image->pi32Pitch[0] = buffers.stride;
    image->pi32Pitch[1] = buffers.stride;
}

ArcSoftBeautyShot::Strengths ArcSoftBeautyShot::getStrengths(int32_t face) const {
    return (face >= 0 && face < kMaxFaces) ? mStrengths[static_cast<size_t>(face)] : Strengths{};
}

// Picks a table row for each face and copies the part this instance uses into mStrengths, from
// which processImages feeds the library.
void ArcSoftBeautyShot::chooseStrengths() {
    const int32_t count = std::clamp(mFaceData.faceCount, 0, kMaxFaces);
    for (int32_t k = 0; k < count; ++k) {
        const Strengths* row = nullptr;
        if (mMode == KYV_MODE_ON && mLevel >= 1 && mLevel <= kRows) {
            row = &mLevelTable[static_cast<size_t>(mLevel - 1)];
        } else if (mMode == KYV_MODE_AUTO) {
            // An age of 37 gives decade 3, and an age of 85 gives decade 8, which the clamp brings
            // down to row 6, the last one.
            const int32_t decade = mFaceData.age[k] / 10;
            const size_t r = static_cast<size_t>(std::clamp(decade, 0, kRows - 1));
            if (mFaceData.gender[k] == 1) {
                // Decade 0 is left out for gender 0, because a face the estimator did not answer
                // also carries age 0 and gender 0. Such a face goes to the fallback row instead of
                // the youngest male row.
                row = &mFemaleTable[r];
            } else if (mFaceData.gender[k] == 0 && std::min(decade, kRows - 1) > 0) {
                row = &mMaleTable[r];
            } else {
                row = &mLevelTable[kFallbackRow];
            }
        }
        if (row == nullptr) continue;  // other modes, or a level above 7: keep the previous strengths
        Strengths& s = mStrengths[static_cast<size_t>(k)];
        // Capture writes columns 0 to 9 and preview only 10 and 11, so the other columns keep
        // their earlier values.
        if (mDataType == CAPTURE) {
            std::copy(row->begin(), row->begin() + kSkinSoftenPreview, s.begin());
        } else {
            s[kSkinSoftenPreview] = (*row)[kSkinSoftenPreview];
            s[kSkinWhitenPreview] = (*row)[kSkinWhitenPreview];
        }
    }
}

// Works on what the setters stored, so faces, mode and level must be in place before the call.
// Without an object, without faces or at a level below 1 in mode ON it returns its own code before
// any library call; after that it returns the library's status.
int32_t ArcSoftBeautyShot::processImages(ZSLBuffers_t& in, ZSLBuffers_t& out) {
    std::lock_guard<std::mutex> lock(mLock);
    if (mObject == nullptr) return kNoObject;
    ASVLOFFSCREEN input;
    ASVLOFFSCREEN output;
    convertImageData(in, &input);
    convertImageData(out, &output);
    const int32_t count = std::clamp(mFaceData.faceCount, 0, kMaxFaces);
    if (count < 1) return kNoFaces;
    if (mMode == KYV_MODE_ON && mLevel < 1) return kLevelZero;

    ABS_FACEINFO faces{};
    for (int32_t k = 0; k < count; ++k) {
        std::copy(std::begin(mFaceData.rect[k]), std::end(mFaceData.rect[k]), faces.rcFace[k]);
        faces.lFaceOrient[k] = orientationDegrees(mFaceData.orientation[k]);
    }
    faces.lFaceNum = count;

    // With a threshold of 2, a preview of three faces passes 0 and a preview of two passes 1.
    // Capture passes 1 for any number of faces.
    mObject->SetFaceCountMode((count <= mFaceCountThreshold || mDataType == CAPTURE) ? 1 : 0);
    const MRESULT faceResult = mObject->SetFaceInfo(&input, &faces);
    // Done before the status is checked, so getStrengths reflects the current mode and faces even
    // when the library refuses them.
    chooseStrengths();
    if (faceResult != MOK) {
        KYV_LOGE("facebeauty setFaceinfo error =%ld", static_cast<long>(faceResult));
        return faceResult;
    }

    for (int32_t k = 0; k < count; ++k) {
        Strengths& s = mStrengths[static_cast<size_t>(k)];
        if (mDataType == CAPTURE) {
            // With more faces than the threshold, whitening and softening are limited for capture.
            // s refers to the stored row, so getStrengths returns the limited values too; a
            // strength already below its cap stays as it is.
            if (count > mFaceCountThreshold) {
                s[kSkinWhiten] = std::min(s[kSkinWhiten], kCrowdWhitenCap);
                s[kSkinSoften] = std::min(s[kSkinSoften], kCrowdSoftenCap);
            }
            // k names the face in slot k of the record given to SetFaceInfo, so the levels must
            // follow that call and use the same order.
            mObject->SetSkinWhitenLevel(k, s[kSkinWhiten]);
            mObject->SetSkinSoftenLevel(k, s[kSkinSoften]);
            mObject->SetAntiShineLevel(k, s[kAntiShine]);
            mObject->SetTeethWhitenLevel(k, s[kTeethWhiten]);
            mObject->SetEyeEnlargementLevel(k, s[kEyeEnlarge]);
            mObject->SetEyeBrightenLevel(k, s[kEyeBrighten]);
            mObject->SetTZoneHighlightLevel(k, s[kTZoneHighlight]);
            mObject->SetSlenderFaceLevel(k, s[kSlenderFace]);
            mObject->SetDeBlemishLevel(k, s[kDeBlemish]);
            mObject->SetDePouchLevel(k, s[kDePouch]);
        } else {
            // Preview sets these two effects alone, from its own columns, through the same setters
            // that capture uses.
            mObject->SetSkinWhitenLevel(k, s[kSkinWhitenPreview]);
            mObject->SetSkinSoftenLevel(k, s[kSkinSoftenPreview]);
        }
    }
    // Runs last, once every face has its levels. A failure is logged and its code handed to the
    // caller.
    const MRESULT result = mObject->Process(&input, &output);
    if (result != MOK) KYV_LOGE("facebeauty_Process error =%ld", static_cast<long>(result));
    return result;
}

}  // namespace kyv
