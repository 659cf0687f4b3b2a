// ArcSoftBeautyShot: front end over the beauty-shot library's object (faces, strengths, images).
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "Kyv_AgeGenderResults_t.h"
#include "Kyv_BeautyShotConfig_Vndr3_t.h"
#include "arcsoft_beautyshot.h"
#include "camera_face_t.h"

namespace kyv {

// Faces as the front end keeps them (1028 bytes).
struct faceData_t {
    int32_t faceCount;
    int32_t rect[32][4];  // as in camera_face_t: left, top, right, bottom
    int32_t orientation[32];  // codes, see orientationCode
    int32_t age[32];
    int32_t gender[32];
    int32_t smileDegree[32];
};
static_assert(sizeof(faceData_t) == 1028, "faceData_t is 1028 bytes");

// One NV21 image as the wrapper hands it over.
struct ZSLBuffers_t {
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    uint8_t* luma = nullptr;
    uint8_t* chroma = nullptr;
};

// Owned by one wrapper and used on its thread; mLock serialises init,
// getVersion, processImages and destruction. Each object keeps its own copy
// of the three strength tables, taken from the defaults and overwritten by
// its configuration, so that instances never write what others read.
class ArcSoftBeautyShot {
public:
    enum DataType : int32_t { PREVIEW = 0, CAPTURE = 1 };
    static constexpr int32_t kMaxFaces = 32;
    static constexpr int32_t kMaxUsedFaces = 5;
    static constexpr int32_t kStrengthCount = 12;
    static constexpr int32_t kRows = Kyv_BeautyShotConfig_Vndr3_t::KYV_BEAUTY_LEVEL_COUNT;
    // Capped capture strengths when more faces than the threshold are present.
    static constexpr int32_t kCrowdSoftenCap = 36;
    static constexpr int32_t kCrowdWhitenCap = 15;
    // Codes returned by processImages besides the library's own.
    static constexpr int32_t kNoFaces = 1;
    static constexpr int32_t kLevelZero = 2;
    static constexpr int32_t kNoObject = 5;

    using Strengths = std::array<int32_t, kStrengthCount>;
    using Table = std::array<Strengths, kRows>;

    static const Table& defaultLevelTable();
    static const Table& defaultMaleTable();
    static const Table& defaultFemaleTable();

    // Orientation code of a roll in degrees: 1 upright, 2 and 3 turned by a
    // quarter (negative and positive roll), 4 upside down.
    static int32_t orientationCode(int32_t roll);
    // The library's degrees for a code (270 for an unknown code).
    static int64_t orientationDegrees(int32_t code);

    explicit ArcSoftBeautyShot(DataType type);
    ~ArcSoftBeautyShot();
    ArcSoftBeautyShot(const ArcSoftBeautyShot&) = delete;
    ArcSoftBeautyShot& operator=(const ArcSoftBeautyShot&) = delete;

    // 1 when a library object is ready, 0 otherwise (logged).
    int32_t init();
    const char* getVersion();
    int32_t getMinNumSamples() const { return 1; }
    int32_t checkEarlyExit() const { return 0; }

    void setBeautyEffectConfig(const Kyv_BeautyShotConfig_Vndr3_t* config);
    void setBeautyModeParam(const Kyv_beauty_params_t* params);
    // At most kMaxUsedFaces faces; with scale, x values times sx and y
    // values times sy (truncated).
    void setFaceData(const std::vector<camera_face_t>& faces, bool scale, double sx, double sy);
    void setFaceData(const faceData_t* faces, bool scale, double sx, double sy);
    const faceData_t* getFaceDataPtr() const { return &mFaceData; }
    void setAgeGender(const Kyv_age_gender_t* ageGender);

    static void convertImageData(const ZSLBuffers_t& buffers, ASVLOFFSCREEN* image);
    // The library's status, or kNoObject, kNoFaces, kLevelZero.
    int32_t processImages(ZSLBuffers_t& in, ZSLBuffers_t& out);

    // The strengths last chosen for face k (zeros outside 0..31).
    Strengths getStrengths(int32_t face) const;

private:
    void chooseStrengths();

    IArcBeautyShot* mObject = nullptr;  // owned; released by methods 5 and 3
    const DataType mDataType;
    faceData_t mFaceData{};
    int32_t mMode = 0;
    int32_t mLevel = 0;
    bool mActive = false;
    std::array<Strengths, kMaxFaces> mStrengths{};
    int32_t mFaceCountThreshold = 0;
    Table mLevelTable;
    Table mMaleTable;
    Table mFemaleTable;
    mutable std::mutex mLock;
};

}  // namespace kyv
