// arcsoft_beautyshot: the beauty-shot object over the skin retouch library.
#include "arcsoft_beautyshot.h"

#include <array>
#include <cstring>
#include <memory>

#include "KyvRect.h"
#include "KyvSkinRetouch.h"
#include "KyvStatus.h"

// Retouches the luma of faces in an NV21 image, using settings collected beforehand by the
// setters. Strengths sit in a table by face index and kind, and SetFaceInfo stores the rectangles;
// Process joins the two by index, so row k of the table applies to the k-th rectangle. Init must
// come before Process, while strengths and faces may be set at any time and survive UnInit. Pixel
// work is left to KyvSkinRetouch, which changes the output image in place.
#define LOG_TAG "arcsoft_beautyshot"
#include "KyvLog.h"

namespace {

// Must equal the array length in ABS_FACEINFO, since it bounds both the face count and the rows of
// the strength table.
constexpr int32_t kMaxFaces = 32;

// The values are column indices of mStrengths. A new kind belongs before kStrengthCount, which
// sizes the rows.
enum Strength : int32_t {
    kSkinSoften,
    kSkinWhiten,
    kSlenderFace,
    kEyeEnlargement,
    kEyeBrighten,
    kTeethWhiten,
    kAntiShine,
    kTZoneHighlight,
    kDeBlemish,
    kDePouch,
    kStrengthCount,
};

class BeautyShot final : public IArcBeautyShot {
public:
    MRESULT Reserved0() override { return MERR_UNSUPPORTED; }
    MRESULT Reserved1() override { return MERR_UNSUPPORTED; }
    MRESULT Reserved2() override { return MERR_UNSUPPORTED; }

    // The local owner deletes the object on return, so neither this method nor the caller may use
    // it afterwards. Deletion goes through the concrete class because the interface's destructor
    // is protected and not virtual.
    MRESULT Release() override {
        // Made by Create_BeautyShot_Algorithm, handed over through the C interface.
        std::unique_ptr<BeautyShot> owned(this);
        return MOK;
    }

    // The data type is checked and stored, but Process does not read it. Strengths and faces set
    // earlier are kept.
    MRESULT Init(int32_t dataType) override {
        if (dataType != 0 && dataType != 1) return MERR_INVALID_PARAM;
        mDataType = dataType;
        mInitialised = true;
        return MOK;
    }
    MRESULT UnInit() override {
        mInitialised = false;
        return MOK;
    }

    // This setter and the ones below forward to set and get with their own column, so the index
    // check lives in one place.
    MRESULT SetSkinSoftenLevel(int32_t f, int32_t v) override { return set(f, kSkinSoften, v); }
    int32_t GetSkinSoftenLevel(int32_t f) override { return get(f, kSkinSoften); }
    MRESULT SetSkinWhitenLevel(int32_t f, int32_t v) override { return set(f, kSkinWhiten, v); }
    int32_t GetSkinWhitenLevel(int32_t f) override { return get(f, kSkinWhiten); }
    MRESULT SetSlenderFaceLevel(int32_t f, int32_t v) override { return set(f, kSlenderFace, v); }
    int32_t GetSlenderFaceLevel(int32_t f) override { return get(f, kSlenderFace); }
    MRESULT SetEyeEnlargementLevel(int32_t f, int32_t v) override { return set(f, kEyeEnlargement, v); }
    int32_t GetEyeEnlargementLevel(int32_t f) override { return get(f, kEyeEnlargement); }
    MRESULT SetEyeBrightenLevel(int32_t f, int32_t v) override { return set(f, kEyeBrighten, v); }
    int32_t GetEyeBrightenLevel(int32_t f) override { return get(f, kEyeBrighten); }
    MRESULT SetTeethWhitenLevel(int32_t f, int32_t v) override { return set(f, kTeethWhiten, v); }
    int32_t GetTeethWhitenLevel(int32_t f) override { return get(f, kTeethWhiten); }
    MRESULT SetAntiShineLevel(int32_t f, int32_t v) override { return set(f, kAntiShine, v); }
    int32_t GetAntiShineLevel(int32_t f) override { return get(f, kAntiShine); }
    MRESULT SetTZoneHighlightLevel(int32_t f, int32_t v) override { return set(f, kTZoneHighlight, v); }
    int32_t GetTZoneHighlightLevel(int32_t f) override { return get(f, kTZoneHighlight); }
    MRESULT SetDeBlemishLevel(int32_t f, int32_t v) override { return set(f, kDeBlemish, v); }
    int32_t GetDeBlemishLevel(int32_t f) override { return get(f, kDeBlemish); }
    MRESULT SetDePouchLevel(int32_t f, int32_t v) override { return set(f, kDePouch, v); }
    int32_t GetDePouchLevel(int32_t f) override { return get(f, kDePouch); }

    MRESULT SetFaceCountMode(int32_t flag) override {
        mFaceCountMode = flag;
        return MOK;
    }

    // The image is only checked, not kept. A count of 32 is allowed and uses indices 0 to 31.
    MRESULT SetFaceInfo(const ASVLOFFSCREEN* image, const ABS_FACEINFO* faces) override {
        if (image == nullptr || image->ppu8Plane[0] == nullptr || faces == nullptr || faces->lFaceNum < 0 ||
            faces->lFaceNum > kMaxFaces) {
            KYV_LOGE("SetFaceInfo: bad image or face record");
            return MERR_INVALID_PARAM;
        }
        // Copied by value, so the caller may drop or change its record afterwards. A refused call
        // leaves the earlier faces in place.
        mFaces = *faces;
        return MOK;
    }

    MRESULT Process(const ASVLOFFSCREEN* in, ASVLOFFSCREEN* out) override {
        if (!mInitialised) return MERR_BAD_STATE;
        // Width and height must agree, but the pitches of the two images may differ.
        if (!isNv21(in) || !isNv21(out) || in->i32Width != out->i32Width || in->i32Height != out->i32Height) {
            KYV_LOGE("Process: images are not NV21 of one size");
            return MERR_INVALID_PARAM;
        }
        const int32_t w = in->i32Width, h = in->i32Height;
        // An equal luma plane means the caller works in place, so there is nothing to copy.
        if (in->ppu8Plane[0] != out->ppu8Plane[0]) {
            // Copying goes row by row because each image has its own pitch; padding after the
            // width is not written.
            for (int32_t y = 0; y < h; ++y) {
                std::memcpy(out->ppu8Plane[0] + static_cast<size_t>(y) * out->pi32Pitch[0],
                            in->ppu8Plane[0] + static_cast<size_t>(y) * in->pi32Pitch[0], static_cast<size_t>(w));
            }
            // Chroma has half as many rows, rounded up: 5 luma rows need 3 chroma rows.
            for (int32_t y = 0; y < (h + 1) / 2; ++y) {
                std::memcpy(out->ppu8Plane[1] + static_cast<size_t>(y) * out->pi32Pitch[1],
                            in->ppu8Plane[1] + static_cast<size_t>(y) * in->pi32Pitch[1],
                            static_cast<size_t>((w + 1) / 2 * 2));
            }
        }
        // With no faces stored the loop does nothing, and the output is a plain copy of the input.
        for (int64_t k = 0; k < mFaces.lFaceNum; ++k) {
            kyv::Kyv_Rect_t face;
            face.left = mFaces.rcFace[k][0];
            face.top = mFaces.rcFace[k][1];
            face.right = mFaces.rcFace[k][2];
            face.bottom = mFaces.rcFace[k][3];
            // Right and bottom are exclusive, so a plain difference is the size: left 100 and
            // right 180 give 80.
            face.width = face.right - face.left;
            face.height = face.bottom - face.top;
            // Works on the output, which holds the input's pixels by now. It is called even for a
            // strength of 0, because its status is also how a face outside the image is noticed.
            const int32_t soften = kyv::KyvSkinRetouch::soften(out->ppu8Plane[0], out->pi32Pitch[0], w, h, face,
                                                               mStrengths[k][kSkinSoften]);
            if (soften != kyv::KYV_OK) {
                KYV_LOGE("Process: face %lld lies outside the image", static_cast<long long>(k));
                return MERR_INVALID_PARAM;
            }
            // Whitening follows softening and so lifts luma that is already smoothed. Where face
            // rectangles overlap, a later face works on the result of the earlier ones.
            kyv::KyvSkinRetouch::whiten(out->ppu8Plane[0], out->pi32Pitch[0], w, h, face, mStrengths[k][kSkinWhiten]);
        }
        return MOK;
    }

    const char* GetVersion() override { return "kyv beautyshot 1.0.0"; }

    // Public, unlike the interface's destructor, because the unique_ptr in Release and in
    // Create_BeautyShot_Algorithm must be able to call it.
    ~BeautyShot() = default;

private:
    // Accepts a null pointer and answers false, so Process can test both images before reading
    // their sizes.
    static bool isNv21(const ASVLOFFSCREEN* image) {
        return image != nullptr && image->u32PixelArrayFormat == ASVL_PAF_NV21 && image->i32Width > 0 &&
               image->i32Height > 0 && image->ppu8Plane[0] != nullptr && image->ppu8Plane[1] != nullptr &&
               image->pi32Pitch[0] >= image->i32Width && image->pi32Pitch[1] >= image->i32Width;
    }
    MRESULT set(int32_t face, Strength which, int32_t value) {
        if (face < 0 || face >= kMaxFaces) return MERR_INVALID_PARAM;
        mStrengths[face][which] = value;
        return MOK;
    }
    // The -1 marks a bad index and differs from the 0 that a strength never set reads back as.
    int32_t get(int32_t face, Strength which) const {
        return (face < 0 || face >= kMaxFaces) ? -1 : mStrengths[face][which];
    }

    bool mInitialised = false;
    int32_t mDataType = 0;
    int32_t mFaceCountMode = 0;
    // Starts with a face count of 0, so Process is valid before SetFaceInfo was called.
    ABS_FACEINFO mFaces{};
    std::array<std::array<int32_t, kStrengthCount>, kMaxFaces> mStrengths{};
};

}  // namespace

// On refusal *object is left as it was. On success the caller holds a raw pointer and must end it
// with Release, as the interface does not let it be deleted directly.
extern "C" MRESULT Create_BeautyShot_Algorithm(int32_t reserved, IArcBeautyShot** object) {
    if (object == nullptr || reserved != 0) return MERR_INVALID_PARAM;
    // Owned by the caller until Release (method 3).
    *object = std::make_unique<BeautyShot>().release();
    return MOK;
}
