// Tests of ArcSoftBeautyShot over our beauty-shot library: strength rows, caps, faces and orientation.
#include "ArcSoftBeautyShot.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kyv {
namespace {

using Strengths = ArcSoftBeautyShot::Strengths;

// Builds a square face from its top left corner. The rectangle holds edges, not sizes, so right
// and bottom are the corner plus the side: 10, 21, 30 gives 10, 21, 40, 51.
camera_face_t faceAt(int32_t left, int32_t top, int32_t side, int32_t roll = 0) {
    camera_face_t f;
    f.rect[0] = left;
    f.rect[1] = top;
    f.rect[2] = left + side;
    f.rect[3] = top + side;
    f.roll_dir = roll;
    return f;
}

// A mid-grey NV21 image with room for five 20-pixel faces in a row.
struct Image {
    // NV21 stores chroma interleaved at half the height, hence kW * kH / 2 bytes; the value 128 is
    // neutral, which makes the image grey.
    static constexpr int32_t kW = 128, kH = 64;
    std::vector<uint8_t> luma = std::vector<uint8_t>(kW * kH, 120);
    std::vector<uint8_t> chroma = std::vector<uint8_t>(kW * kH / 2, 128);
    // The pointers lead into this object's vectors, so the Image must outlive the result, and
    // in-place processing changes the vectors themselves.
    ZSLBuffers_t buffers() {
        ZSLBuffers_t b;
        b.width = kW;
        b.height = kH;
        b.stride = kW;
        b.luma = luma.data();
        b.chroma = chroma.data();
        return b;
    }
};

// Left edges run 4, 28, 52, 76, 100, so the fifth face ends at 120, inside the 128-pixel width. A
// sixth wraps round and lies exactly on the first.
std::vector<camera_face_t> faces(int32_t n) {
    std::vector<camera_face_t> list;
    for (int32_t i = 0; i < n; ++i) list.push_back(faceAt(4 + 24 * (i % 5), 10, 20));
    return list;
}

// In the cases below mode 0 is off, 1 is on and 2 is auto. The active flag is set for completeness
// of the parameters, whatever the mode.
Kyv_beauty_params_t params(int32_t mode, int32_t level) {
    Kyv_beauty_params_t p;
    p.mode = mode;
    p.level = level;
    p.active = true;
    return p;
}

// Fills entry 0 only, enough for tests with a single face. Gender is 0 for male, 1 for female and
// -1 for unknown.
Kyv_age_gender_t oneFace(int32_t age, int32_t gender) {
    Kyv_age_gender_t a;
    a.count = 1;
    a.age[0] = age;
    a.gender[0] = gender;
    return a;
}

// A configuration that lets up to five faces through uncapped.
const Kyv_BeautyShotConfig_Vndr3_t* roomForFive() {
    // Built once and kept for the whole run, so the returned pointer stays valid for any object
    // that receives it. Only the threshold is changed, so the default strength rows are expected
    // to remain in force.
    static const Kyv_BeautyShotConfig_Vndr3_t config = [] {
        Kyv_BeautyShotConfig_Vndr3_t c;
        c.perfBeautyThreshold = 5;
        return c;
    }();
    return &config;
}

// Columns 0 to 9 belong to capture; 10 and 11 stay zero because they are sent for preview only.
Strengths captureColumns(const Strengths& row) {
    Strengths s{};
    for (int i = 0; i < 10; ++i) s[i] = row[i];
    return s;
}

// The cases sit on both sides of each boundary: 45 is still upright and 46 is a quarter turn, 135
// is a quarter turn and 136 is upside down. The smallest int32 is included because negating it
// would overflow.
TEST(ArcSoftBeautyShotTest, OrientationCode_WhenRollGiven_MapsToQuarter) {
    const struct {
        int32_t roll, code;
        int64_t degrees;
    } cases[] = {{0, 1, 0},     {45, 1, 0},     {-45, 1, 0},    {46, 3, 270},   {90, 3, 270}, {-90, 2, 90},
                 {135, 3, 270}, {-135, 2, 90},  {136, 4, 180},  {170, 4, 180},  {-180, 4, 180},
                 {std::numeric_limits<int32_t>::min(), 4, 180}, {std::numeric_limits<int32_t>::max(), 4, 180}};
    for (const auto& c : cases) {
        EXPECT_EQ(ArcSoftBeautyShot::orientationCode(c.roll), c.code) << c.roll;
        EXPECT_EQ(ArcSoftBeautyShot::orientationDegrees(c.code), c.degrees) << c.roll;
    }
    // The index is the code. Codes 0 and 13 are unknown and share 270 degrees with code 3.
    const int64_t degrees[] = {270, 0, 90, 270, 180, 30, 60, 120, 150, 210, 240, 300, 330, 270};
    for (int32_t code = 0; code <= 13; ++code) EXPECT_EQ(ArcSoftBeautyShot::orientationDegrees(code), degrees[code]);
}

// Which row a capture face gets from mode, level, age and gender.
TEST(ArcSoftBeautyShotTest, ProcessImages_WhenModeLevelAgeGender_SendsTheirRow) {
    const auto& level = ArcSoftBeautyShot::defaultLevelTable();
    const auto& male = ArcSoftBeautyShot::defaultMaleTable();
    const auto& female = ArcSoftBeautyShot::defaultFemaleTable();
    // With the mode on, level n takes row n - 1, and level 8 matches no row. In auto the level of
    // 3 is ignored: an unknown gender or a male of 8 gets level row 4, while a female of 5 already
    // uses the female table. Ages 72 and 95 both land on row 6.
    const struct {
        const char* what;
        int32_t mode, level, age, gender;
        Strengths expected;
    } cases[] = {
        {"on, level 1", 1, 1, 0, -1, level[0]},
        {"on, level 7", 1, 7, 0, -1, level[6]},
        {"auto, male 8", 2, 3, 8, 0, level[4]},
        {"auto, male 35", 2, 3, 35, 0, male[3]},
        {"auto, male 95", 2, 3, 95, 0, male[6]},
        {"auto, female 72", 2, 3, 72, 1, female[6]},
        {"auto, female 5", 2, 3, 5, 1, female[0]},
        {"auto, gender unknown", 2, 3, 30, -1, level[4]},
        {"on, level 8 keeps the previous (none yet)", 1, 8, 0, -1, Strengths{}},
        {"off keeps the previous (none yet)", 0, 3, 0, -1, Strengths{}},
    };
    // A fresh object for each case, so that "keeps the previous" means all zeros and no strengths
    // leak from one case into the next.
    for (const auto& c : cases) {
        ArcSoftBeautyShot shot(ArcSoftBeautyShot::CAPTURE);
        shot.setBeautyEffectConfig(roomForFive());
        ASSERT_EQ(shot.init(), 1);
        const Kyv_beauty_params_t p = params(c.mode, c.level);
        shot.setBeautyModeParam(&p);
        shot.setFaceData(faces(1), false, 1.0, 1.0);
        const Kyv_age_gender_t ageGender = oneFace(c.age, c.gender);
        shot.setAgeGender(&ageGender);
        Image image;
        ZSLBuffers_t b = image.buffers();
        // The status is 0 even where no row was chosen: the call still goes through, with zero
        // strengths.
        EXPECT_EQ(shot.processImages(b, b), 0) << c.what;
        EXPECT_EQ(shot.getStrengths(0), captureColumns(c.expected)) << c.what;
    }
}

TEST(ArcSoftBeautyShotTest, ProcessImages_WhenPreview_SendsOnlyPreviewColumns) {
    ArcSoftBeautyShot shot(ArcSoftBeautyShot::PREVIEW);
    ASSERT_EQ(shot.init(), 1);
    const Kyv_beauty_params_t p = params(1, 7);
    shot.setBeautyModeParam(&p);
    shot.setFaceData(faces(1), false, 1.0, 1.0);
    Image image;
    ZSLBuffers_t b = image.buffers();
    ASSERT_EQ(shot.processImages(b, b), 0);
    // Everything but the last two columns must be zero, which shows that the capture strengths of
    // the same row aren't sent along.
    Strengths expected{};
    expected[10] = 85;
    expected[11] = 50;
    EXPECT_EQ(shot.getStrengths(0), expected);
}

// More faces than the threshold: the capture softening and whitening are
// capped at 36 and 15 (stored back); at the threshold they are not.
TEST(ArcSoftBeautyShotTest, ProcessImages_WhenMoreFacesThanThreshold_CapsSoftenAndWhiten) {
    // The limit counts as exceeded only above the threshold: two faces keep 45 and 20, while three
    // bring them down to 36 and 15.
    Kyv_BeautyShotConfig_Vndr3_t config;
    config.perfBeautyThreshold = 2;
    const struct {
        int32_t faces, soften, whiten;
    } cases[] = {{2, 45, 20}, {3, 36, 15}};
    for (const auto& c : cases) {
        ArcSoftBeautyShot shot(ArcSoftBeautyShot::CAPTURE);
        ASSERT_EQ(shot.init(), 1);
        // Here the configuration follows init, whereas the row test gives it before; either order
        // has to work.
        shot.setBeautyEffectConfig(&config);
        const Kyv_beauty_params_t p = params(1, 5);  // row 4: soften 45, whiten 20
        shot.setBeautyModeParam(&p);
        shot.setFaceData(faces(c.faces), false, 1.0, 1.0);
        Image image;
        ZSLBuffers_t b = image.buffers();
        ASSERT_EQ(shot.processImages(b, b), 0);
        // Every face is checked because the cap applies to all of them, not just to those beyond
        // the threshold.
        for (int32_t k = 0; k < c.faces; ++k) {
            EXPECT_EQ(shot.getStrengths(k)[0], c.soften) << c.faces << " faces, face " << k;
            EXPECT_EQ(shot.getStrengths(k)[1], c.whiten) << c.faces << " faces, face " << k;
            EXPECT_EQ(shot.getStrengths(k)[2], 25) << "anti-shine is never capped";
        }
    }
}

TEST(ArcSoftBeautyShotTest, SetFaceData_WhenSixFaces_KeepsFiveWithCodesAndScale) {
    ArcSoftBeautyShot shot(ArcSoftBeautyShot::CAPTURE);
    std::vector<camera_face_t> list = faces(6);
    list[1].roll_dir = 90;
    list[2].roll_dir = -90;
    list[3].roll_dir = 170;
    list[0].smile_degree = 42;
    shot.setFaceData(list, false, 1.0, 1.0);
    // Points into the object itself, so it shows the new faces after the second setFaceData
    // without being fetched again.
    const faceData_t* data = shot.getFaceDataPtr();
    EXPECT_EQ(data->faceCount, 5);
    EXPECT_EQ(data->rect[4][0], list[4].rect[0]);
    // The sixth face has its left edge at 4, so a 0 here proves that it was dropped.
    EXPECT_EQ(data->rect[5][0], 0);
    EXPECT_EQ(data->smileDegree[0], 42);
    EXPECT_EQ(data->orientation[0], 1);
    EXPECT_EQ(data->orientation[1], 3);
    EXPECT_EQ(data->orientation[2], 2);
    EXPECT_EQ(data->orientation[3], 4);
    EXPECT_EQ(data->gender[5], -1);

    // The edges are scaled, not the size: right is 40 * 1.5 = 60 and bottom is 51 * 2 = 102.
    shot.setFaceData({faceAt(10, 21, 30)}, true, 1.5, 2.0);
    EXPECT_EQ(data->rect[0][0], 15);
    EXPECT_EQ(data->rect[0][1], 42);
    EXPECT_EQ(data->rect[0][2], 60);
    EXPECT_EQ(data->rect[0][3], 102);
}

// Fixes the order of the checks as well: the object comes first, then the faces, then the level.
// With level 0 and no faces the answer is kNoFaces, and kLevelZero appears only once a face is
// set.
TEST(ArcSoftBeautyShotTest, ProcessImages_WhenNothingToDo_ReturnsItsCode) {
    Image image;
    ZSLBuffers_t b = image.buffers();
    ArcSoftBeautyShot noObject(ArcSoftBeautyShot::CAPTURE);
    EXPECT_EQ(noObject.processImages(b, b), ArcSoftBeautyShot::kNoObject);

    ArcSoftBeautyShot shot(ArcSoftBeautyShot::CAPTURE);
    ASSERT_EQ(shot.init(), 1);
    ASSERT_EQ(shot.init(), 1);  // a second init keeps the object
    const Kyv_beauty_params_t on0 = params(1, 0);
    shot.setBeautyModeParam(&on0);
    EXPECT_EQ(shot.processImages(b, b), ArcSoftBeautyShot::kNoFaces);
    shot.setFaceData(faces(1), false, 1.0, 1.0);
    EXPECT_EQ(shot.processImages(b, b), ArcSoftBeautyShot::kLevelZero);
    // Compared with a newly made image, since none of the three calls above may write pixels.
    EXPECT_EQ(image.luma, Image().luma);
}

// Each object keeps its own tables: a configuration given to one instance
// never changes the strengths another instance sends.
TEST(ArcSoftBeautyShotTest, SetBeautyEffectConfig_WhenAnotherInstanceHasATable_KeepsItsOwn) {
    Kyv_BeautyShotConfig_Vndr3_t config;
    // With one face and a threshold of 5 the crowd cap of 36 stays out of play, so the 77 can
    // arrive unchanged.
    config.perfBeautyThreshold = 5;
    config.beautyLevelsPresent = true;
    for (auto& row : config.beautyLevelArray) row.skinSoften = 77;
    const Kyv_beauty_params_t p = params(1, 1);
    Image image;
    ZSLBuffers_t b = image.buffers();

    ArcSoftBeautyShot plain(ArcSoftBeautyShot::CAPTURE);
    plain.setBeautyEffectConfig(roomForFive());
    ArcSoftBeautyShot tuned(ArcSoftBeautyShot::CAPTURE);
    tuned.setBeautyEffectConfig(&config);
    // Both objects are configured before either one runs, so a table shared between them would
    // show up as 77 in the plain one.
    for (ArcSoftBeautyShot* shot : {&plain, &tuned}) {
        ASSERT_EQ(shot->init(), 1);
        shot->setBeautyModeParam(&p);
        shot->setFaceData(faces(1), false, 1.0, 1.0);
        ASSERT_EQ(shot->processImages(b, b), 0);
    }
    EXPECT_EQ(tuned.getStrengths(0)[0], 77);
    EXPECT_EQ(plain.getStrengths(0)[0], 10);
    // Created after the tuned object has run, to show that its configuration didn't alter the
    // defaults from which new objects take their tables.
    ArcSoftBeautyShot later(ArcSoftBeautyShot::CAPTURE);
    later.setBeautyEffectConfig(roomForFive());
    ASSERT_EQ(later.init(), 1);
    later.setBeautyModeParam(&p);
    later.setFaceData(faces(1), false, 1.0, 1.0);
    ASSERT_EQ(later.processImages(b, b), 0);
    EXPECT_EQ(later.getStrengths(0)[0], 10);
}

}  // namespace
}  // namespace kyv
