// Tests of our human-effects library: faces from the handed-over cascade, relighting by a luma gain field.
#include "MegviiHum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "KyvFaceFinder.h"
#include "KyvTestPgm.h"

namespace {

// Runs the function table end to end on a 256 x 256 portrait and on flat pictures. Api fetches the
// table, creates a handle from the real cascade and a relight model given as text, and releases it
// when it goes out of scope. Picture owns the planes, and inputOf packs a picture, a face list and
// a light type for process. The tests detect first and feed the resulting list to process, then
// compare pixels with the input. Rows are 260 bytes apart, so code that takes the width for the
// stride reads the wrong pixels.
constexpr int32_t kSide = 256, kStride = 260;

// A file that does not open gives an empty vector, so the face model size becomes 0 and
// createHandle refuses it.
std::vector<uint8_t> cascadeBytes() {
    std::ifstream in(kyv::KyvFaceFinder::defaultCascadePath(), std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// An NV12 picture with padded rows and its image record.
struct Picture {
    // The 0xEE fill stays in the row padding, and in the whole plane when no portrait is loaded,
    // so an output picture starts out different from the portrait.
    std::vector<uint8_t> luma = std::vector<uint8_t>(kStride * kSide, 0xEE);
    std::vector<uint8_t> chroma = std::vector<uint8_t>(kStride * kSide / 2, 0);
    // Holds raw pointers into this object's own vectors; a copied Picture would still point at the
    // planes of the first one.
    MGHUMImage image{};
    explicit Picture(bool portrait) {
        const kyv::test::PgmPlane p = kyv::test::readPgm(KYV_PORTRAIT_LUMA);
        // Copies row by row because the file's rows are packed at 256 bytes while these are 260
        // apart. A portrait of another width is not loaded at all.
        for (int32_t y = 0; y < kSide && portrait && p.width == kSide; ++y) {
            std::memcpy(&luma[static_cast<size_t>(y) * kStride], &p.pixels[static_cast<size_t>(y) * kSide], kSide);
        }
        for (size_t i = 0; i < chroma.size(); ++i) chroma[i] = static_cast<uint8_t>(60 + i % 90);
        image.luma = luma.data();
        image.lumaSize = luma.size();
        image.width = kSide;
        image.height = kSide;
        image.stride = kStride;
        image.chroma = chroma.data();
        image.chromaSize = chroma.size();
    }
};

struct Api {
    MGHUMApi api{};
    MGHUMHandle handle = nullptr;
    std::vector<uint8_t> cascade = cascadeBytes();
    // Own copy of the model text, so the pointer in the create record stays good while
    // createHandle reads it.
    std::string model;
    // Stays MG_HUM_FAILED if the table itself is refused, which the tests can tell from a refused
    // model.
    int32_t created = MG_HUM_FAILED;

    // A size of -2 stands for the real size; other values, negative ones included, go to
    // createHandle as they are.
    explicit Api(const std::string& relightModel, int64_t faceSize = -2, int64_t modelSize = -2) : model(relightModel) {
        if (_mg_human_effects_get_api_impl(&api, sizeof(MGHUMApi), 1, 0, 155) != MG_HUM_OK) return;
        api.init(3);
        MGHUMCreateRecord record{};
        record.one = 1;
        record.ability = MG_HUM_ABILITY_CAPTURE;
        record.faceModel = cascade.data();
        record.faceModelSize = faceSize == -2 ? static_cast<int64_t>(cascade.size()) : faceSize;
        record.relightModel = reinterpret_cast<const uint8_t*>(model.data());
        record.relightModelSize = modelSize == -2 ? static_cast<int64_t>(model.size()) : modelSize;
        created = api.createHandle(&handle, &record);
    }
    ~Api() {
        // The handle is null after any failure, so this never calls through a table that was not
        // filled.
        if (handle != nullptr) api.releaseHandle(&handle);
    }
};

// The result borrows the planes and the face list, so both must outlive the process call.
MGHUMInput inputOf(const MGHUMImage& image, MGHUMFaceList* faces, MGHUMLightType type) {
    MGHUMInput input{};
    input.image = image;
    input.faces = faces;
    MGHUMLightConfig light{};
    light.lightType = type;
    light.scale = 1.0f;
    // Copies as many bytes as the input's field holds, so the config must be at least that large.
    // The type has to land in the first four bytes, where process reads it.
    std::memcpy(input.light, &light, sizeof(input.light));
    return input;
}

TEST(MegviiHumTest, Detect_WhenPortraitOrBricks_FillsTheFaceOrKeepsTheList) {
    Api a("1 1.3 1.0 0\n");
    ASSERT_EQ(a.created, MG_HUM_OK);
    Picture portrait(true);
    auto faces = std::make_unique<MGHUMFaceList>();
    std::memset(faces.get(), 0, sizeof(MGHUMFaceList));
    ASSERT_EQ(a.api.detect(a.handle, &portrait.image, nullptr, faces.get(), nullptr), MG_HUM_OK);
    ASSERT_EQ(faces->count, 1);
    const int32_t* r = faces->faces[0].rect;
    // The point 112, 62 of the portrait must lie in the rect, which leaves the detector some
    // freedom in the exact size and place.
    EXPECT_TRUE(r[0] <= 112 && 112 < r[0] + r[2] && r[1] <= 62 && 62 < r[1] + r[3]);

    Picture flat(false);  // padding-grey plane: no face
    std::fill(flat.luma.begin(), flat.luma.end(), 128);
    // A byte snapshot of the list with the portrait's face still in it, so any write during the
    // failed search shows up, even one past the count.
    const auto before = std::vector<uint8_t>(reinterpret_cast<uint8_t*>(faces.get()),
                                             reinterpret_cast<uint8_t*>(faces.get()) + sizeof(MGHUMFaceList));
    EXPECT_EQ(a.api.detect(a.handle, &flat.image, nullptr, faces.get(), nullptr), MG_HUM_NO_FACE);
    EXPECT_EQ(0, std::memcmp(before.data(), faces.get(), sizeof(MGHUMFaceList)));
}

// Soft light: the face centre's luma rises by the model's gain, pixels beyond
// the light's reach keep their value, chroma never changes.
TEST(MegviiHumTest, Process_WhenLightOfTheModel_RaisesFaceLumaOnly) {
    Api a("0 1.0 1.0 0\n1 1.3 1.0 0\n");
    ASSERT_EQ(a.created, MG_HUM_OK);
    Picture in(true), out(false);
    auto faces = std::make_unique<MGHUMFaceList>();
    std::memset(faces.get(), 0, sizeof(MGHUMFaceList));
    ASSERT_EQ(a.api.detect(a.handle, &in.image, nullptr, faces.get(), nullptr), MG_HUM_OK);
    const int32_t* r = faces->faces[0].rect;
    // With spread 1.0 the reach is the longer side of the face, the same rule spotOf follows.
    const int32_t cx = r[0] + r[2] / 2, cy = r[1] + r[3] / 2, reach = std::max(r[2], r[3]);

    MGHUMInput input = inputOf(in.image, faces.get(), MG_HUM_LIGHT_TYPE_SOFT);
    MGHUMOutput output{};
    output.image = &out.image;
    ASSERT_EQ(a.api.process(a.handle, &input, &output), MG_HUM_OK);
    const size_t centre = static_cast<size_t>(cy) * kStride + cx;
    // The tolerance of 1 covers rounding and a pixel centre up to half a pixel off the face
    // centre, where the weight is slightly below 1. The cap at 255 mirrors the clamp in process.
    EXPECT_NEAR(out.luma[centre], std::min(255.0, std::round(in.luma[centre] * 1.3)), 1.0);
    for (int32_t y = 0; y < kSide; ++y) {
        for (int32_t x = 0; x < kSide; ++x) {
            const double d = std::hypot(x + 0.5 - (r[0] + 0.5 * r[2]), y + 0.5 - (r[1] + 0.5 * r[3]));
            // Measures between pixel centres as process does, and leaves a pixel of margin around
            // the edge of the reach.
            if (d < reach + 1) continue;
            const size_t i = static_cast<size_t>(y) * kStride + x;
            ASSERT_EQ(out.luma[i], in.luma[i]) << x << "," << y;
        }
    }
    for (int32_t y = 0; y < kSide / 2; ++y) {
        EXPECT_EQ(0, std::memcmp(&out.chroma[static_cast<size_t>(y) * kStride], &in.chroma[static_cast<size_t>(y) * kStride],
                                 kSide));
    }
    EXPECT_EQ(a.api.endCapture(a.handle), MG_HUM_OK);

    // A light the model does not name, and the neutral light: a plain copy.
    for (MGHUMLightType type : {MG_HUM_LIGHT_TYPE_STAGE, MG_HUM_LIGHT_TYPE_NONE}) {
        Picture copy(false);
        MGHUMInput plain = inputOf(in.image, faces.get(), type);
        MGHUMOutput to{};
        to.image = &copy.image;
        ASSERT_EQ(a.api.process(a.handle, &plain, &to), MG_HUM_OK);
        for (int32_t y = 0; y < kSide; ++y) {
            // Compares the 256 visible bytes only, because process does not copy the row padding.
            ASSERT_EQ(0, std::memcmp(&copy.luma[static_cast<size_t>(y) * kStride],
                                     &in.luma[static_cast<size_t>(y) * kStride], kSide));
        }
    }
}

// The relight model the build ships (the device's relight.model): it reads,
// and each light type it names changes the face and keeps the far corner.
TEST(MegviiHumTest, ShippedRelightModel_LightsTheFaceInEveryType) {
    std::ifstream file(KYV_RELIGHT_MODEL, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration. A file that cannot be read gives an empty text, and the assertion below then
    // prints its path.
    const std::string shipped((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    Api a(shipped);
    ASSERT_EQ(a.created, MG_HUM_OK) << KYV_RELIGHT_MODEL;
    Picture in(true);
    auto faces = std::make_unique<MGHUMFaceList>();
    std::memset(faces.get(), 0, sizeof(MGHUMFaceList));
    ASSERT_EQ(a.api.detect(a.handle, &in.image, nullptr, faces.get(), nullptr), MG_HUM_OK);
    const int32_t* r = faces->faces[0].rect;
    const size_t centre = static_cast<size_t>(r[1] + r[3] / 2) * kStride + static_cast<size_t>(r[0] + r[2] / 2);
    // The neutral type is left out because the loop demands a change at the face centre.
    for (MGHUMLightType type : {MG_HUM_LIGHT_TYPE_SOFT, MG_HUM_LIGHT_TYPE_WINDOW, MG_HUM_LIGHT_TYPE_STAGE,
                                MG_HUM_LIGHT_TYPE_SPLIT, MG_HUM_LIGHT_TYPE_CONTOUR}) {
        Picture out(false);
        MGHUMInput input = inputOf(in.image, faces.get(), type);
        MGHUMOutput output{};
        output.image = &out.image;
        ASSERT_EQ(a.api.process(a.handle, &input, &output), MG_HUM_OK) << type;
        EXPECT_NE(out.luma[centre], in.luma[centre]) << type;
        // Limits the spreads in the shipped model: a light that visibly reached the top left
        // corner would fail here.
        EXPECT_EQ(out.luma[0], in.luma[0]) << type;
    }
}

// Each case spoils one thing. "1 1.3 1" runs out of numbers at the line end, "x" is left over
// after the fourth field, type 6 is one past the last, and two empty lines name no light.
TEST(MegviiHumTest, CreateHandle_WhenModelsBad_Refuses) {
    const struct {
        const char* what;
        std::string model;
        int64_t faceSize, modelSize;
        bool garbageCascade;
    } cases[] = {
        {"face model size 0", "1 1.3 1 0\n", 0, -2, false},
        {"face model size negative", "1 1.3 1 0\n", -5, -2, false},
        {"relight model size 0", "1 1.3 1 0\n", -2, 0, false},
        {"face model not a cascade", "1 1.3 1 0\n", -2, -2, true},
        {"light type out of range", "6 1.3 1 0\n", -2, -2, false},
        {"spread zero", "1 1.3 0 0\n", -2, -2, false},
        {"missing field", "1 1.3 1\n", -2, -2, false},
        {"trailing text", "1 1.3 1 0 x\n", -2, -2, false},
        {"empty model", "\n\n", -2, -2, false},
    };
    for (const auto& c : cases) {
        Api a(c.model, c.faceSize, c.modelSize);
        // Api always passes the real cascade, so this case creates its own handle through the
        // table Api fetched. Api's own handle is a good one here and is released as usual.
        if (c.garbageCascade) {
            MGHUMCreateRecord record{};
            record.ability = MG_HUM_ABILITY_PREVIEW;
            const std::string text = "<opencv_storage></opencv_storage>";
            record.faceModel = reinterpret_cast<const uint8_t*>(text.data());
            record.faceModelSize = static_cast<int64_t>(text.size());
            record.relightModel = reinterpret_cast<const uint8_t*>(c.model.data());
            record.relightModelSize = static_cast<int64_t>(c.model.size());
            MGHUMHandle handle = nullptr;
            EXPECT_EQ(a.api.createHandle(&handle, &record), MG_HUM_INVALID_ARGUMENT) << c.what;
            // createHandle must leave the caller's handle alone when it refuses.
            EXPECT_EQ(handle, nullptr) << c.what;
        } else {
            EXPECT_EQ(a.created, MG_HUM_INVALID_ARGUMENT) << c.what;
            EXPECT_EQ(a.handle, nullptr) << c.what;
        }
    }
    MGHUMApi api{};
    // One call has a wrong size with the right version, the other the right size with a version
    // one too low, so each check is tested alone.
    EXPECT_EQ(_mg_human_effects_get_api_impl(&api, 64, 1, 0, 155), MG_HUM_INVALID_ARGUMENT);
    EXPECT_EQ(_mg_human_effects_get_api_impl(&api, sizeof(MGHUMApi), 1, 0, 154), MG_HUM_INVALID_ARGUMENT);
}

}  // namespace
