// MegviiHum: relighting handles over the face finder; a smooth luma gain field around each face.
#include "MegviiHum.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "KyvFaceFinder.h"
#include "KyvStatus.h"

// Serves a table of C functions that finds faces in a luma plane and brightens or darkens the luma
// around them. The exported function at the end checks the caller's table size and version, then
// fills in the pointers. createHandle builds a Relighter from a face model and a text relight
// model, and the other calls get it back through the opaque handle until releaseHandle deletes it.
// The face list that detect fills goes back in through process, which copies the picture, picks a
// light by type and applies it. Nothing about a picture stays in the handle between calls.
#define LOG_TAG "MegviiHum"
#include "KyvLog.h"

namespace {

constexpr int32_t kApiVersion = 155;
constexpr size_t kLightTypes = 6;
constexpr int64_t kMaxModelSize = 16 << 20;

// One light of the relight model: luma gain at the face centre, reach in
// face sizes, and a luma offset at the centre.
struct Light {
    // Tells a type the model names from one it leaves out; process only copies the picture for the
    // latter.
    bool present = false;
    float gain = 1.0f;
    float spread = 1.0f;
    float offset = 0.0f;
};

struct Relighter {
    uint32_t ability = MG_HUM_ABILITY_PREVIEW;
    kyv::KyvFaceFinder finder;
    // Indexed by light type, the first number of a model line.
    std::array<Light, kLightTypes> lights{};
};

// A plain cast with no check of its own, so entry points test for null before they use the result.
Relighter* relighterOf(MGHUMHandle handle) { return static_cast<Relighter*>(handle); }

// Reads lines "<type> <gain> <spread> <offset>"; false for any other line, a
// type outside 0..5, a gain below 0 or a spread not above 0.
bool parseRelightModel(const uint8_t* data, int64_t size, std::array<Light, kLightTypes>* lights) {
    const char* p = reinterpret_cast<const char*>(data);
    const char* end = p + size;
    bool any = false;
    while (p < end) {
        const char* lineEnd = std::find(p, end, '\n');
        const char* q = p;
        // Carriage return counts as blank, so a model with CRLF line ends reads too. Lines of
        // blanks alone are passed over.
        auto skip = [&q, lineEnd] {
            while (q < lineEnd && (*q == ' ' || *q == '\t' || *q == '\r')) ++q;
        };
        skip();
        if (q < lineEnd) {
            uint32_t type = 0;
            Light light;
            light.present = true;
            auto r = std::from_chars(q, lineEnd, type);
            // An unsigned parse takes no minus sign, so "-1" fails here just as "6" does.
            if (r.ec != std::errc() || type >= kLightTypes) return false;
            float* fields[3] = {&light.gain, &light.spread, &light.offset};
            q = r.ptr;
            for (float* field : fields) {
                skip();
                auto f = std::from_chars(q, lineEnd, *field);
                // from_chars also accepts "inf" and "nan"; the finite check keeps them out of the
                // gain table in process.
                if (f.ec != std::errc() || !std::isfinite(*field)) return false;
                q = f.ptr;
            }
            skip();
            // Text left after the fourth number refuses the whole model. A spread of 0 would give
            // a light without reach.
            if (q != lineEnd || light.gain < 0.0f || light.spread <= 0.0f) return false;
            (*lights)[type] = light;
            any = true;
        }
        // Steps over the newline only if there is one, so p stops exactly at end when the last
        // line has none.
        p = lineEnd + (lineEnd < end ? 1 : 0);
    }
    // A model without a single light is refused. On false the array may already hold earlier
    // lines, which is harmless because createHandle then drops the whole Relighter.
    return any;
}

// Stride 0 means rows without padding. The same value serves the luma and the chroma plane.
int32_t stride(const MGHUMImage& image) {
    return static_cast<int32_t>(image.stride != 0 ? image.stride : image.width);
}

// The 16384 limit also lets width and height be cast to int32_t without loss.
bool validImage(const MGHUMImage* image) {
    return image != nullptr && image->luma != nullptr && image->chroma != nullptr && image->width > 0 &&
           image->height > 0 && image->width <= 16384 && image->height <= 16384 &&
           (image->stride == 0 || image->stride >= image->width);
}

int32_t init(int32_t) { return MG_HUM_OK; }
int32_t notOffered() { return MG_HUM_FAILED; }

// Writes *handle only on success. Until release, the unique_ptr owns the Relighter, so a model
// that fails to read frees it on return.
int32_t createHandle(MGHUMHandle* handle, const MGHUMCreateRecord* record) {
    if (handle == nullptr || record == nullptr || record->faceModel == nullptr || record->relightModel == nullptr ||
        record->faceModelSize <= 0 || record->faceModelSize > kMaxModelSize || record->relightModelSize <= 0 ||
        record->relightModelSize > kMaxModelSize || record->ability > MG_HUM_ABILITY_CAPTURE) {
        KYV_LOGE("createHandle: bad create record");
        return MG_HUM_INVALID_ARGUMENT;
    }
    auto relighter = std::make_unique<Relighter>();
    relighter->ability = record->ability;
    if (relighter->finder.loadBytes(record->faceModel, static_cast<size_t>(record->faceModelSize)) != kyv::KYV_OK ||
        !parseRelightModel(record->relightModel, record->relightModelSize, &relighter->lights)) {
        KYV_LOGE("createHandle: a model does not read");
        return MG_HUM_INVALID_ARGUMENT;
    }
    *handle = relighter.release();  // owned by the caller until releaseHandle
    return MG_HUM_OK;
}

// Clears the caller's handle, so a second release through the same variable returns
// MG_HUM_INVALID_ARGUMENT instead of deleting twice.
int32_t releaseHandle(MGHUMHandle* handle) {
    if (handle == nullptr || *handle == nullptr) return MG_HUM_INVALID_ARGUMENT;
    std::unique_ptr<Relighter> owned(relighterOf(*handle));
    *handle = nullptr;
    return MG_HUM_OK;
}

// Fills the list with at most 10 faces; MG_HUM_NO_FACE (list untouched)
// when none is found.
int32_t detect(MGHUMHandle handle, const MGHUMImage* image, void*, MGHUMFaceList* faces, void*) {
    if (handle == nullptr || faces == nullptr || !validImage(image)) return MG_HUM_INVALID_ARGUMENT;
    std::vector<kyv::Kyv_Rect_t> found;
    // The limit passed here is what keeps the copy loop below within the list's array.
    if (relighterOf(handle)->finder.find(image->luma, stride(*image), static_cast<int32_t>(image->width),
                                         static_cast<int32_t>(image->height), MG_HUM_MAX_FACES,
                                         &found) != kyv::KYV_OK) {
        return MG_HUM_FAILED;
    }
    if (found.empty()) return MG_HUM_NO_FACE;
    faces->count = static_cast<int32_t>(found.size());
    for (size_t k = 0; k < found.size(); ++k) {
        faces->faces[k].rect[0] = found[k].left;
        faces->faces[k].rect[1] = found[k].top;
        faces->faces[k].rect[2] = found[k].width;
        faces->faces[k].rect[3] = found[k].height;
    }
    return MG_HUM_OK;
}

// The light of one face: a raised cosine from 1 at the face's centre to 0
// at spread face sizes from it, looked up by the squared distance.
struct Spot {
    float cx = 0.0f;
    float cy = 0.0f;
    // Kept squared so that the pixel loop in process needs no square root.
    float reach2 = 0.0f;  // squared reach; 0 for no light
    float steps = 0.0f;   // table steps per unit of squared distance
};

constexpr int32_t kWeightSteps = 4096;

// Weight by squared distance over squared reach, in kWeightSteps steps (the
// last entry, at the reach, is 0).
const std::array<float, kWeightSteps + 1>& weightTable() {
    static const std::array<float, kWeightSteps + 1> table = [] {
        std::array<float, kWeightSteps + 1> t{};
        for (int32_t i = 0; i < kWeightSteps; ++i) {
            // The index runs linearly in squared distance, so the root gives the distance as a
            // share of the reach. Step 1024 of 4096 is half the reach and has weight 0.5.
            const double d = std::sqrt(static_cast<double>(i) / kWeightSteps);
            t[static_cast<size_t>(i)] = static_cast<float>(0.5 * (1.0 + std::cos(3.14159265358979 * d)));
        }
        return t;
    }();
    return table;
}

// The longer side sets the reach. A rect of 100, 60, 80, 100 with spread 1 gives centre 140, 110,
// reach 100, reach2 10000 and steps 0.4096. A rect without a positive side keeps reach2 at 0, and
// process drops it.
Spot spotOf(const MGHUMFace& face, float spread) {
    const int32_t* r = face.rect;
    Spot spot;
    spot.cx = static_cast<float>(r[0]) + 0.5f * static_cast<float>(r[2]);
    spot.cy = static_cast<float>(r[1]) + 0.5f * static_cast<float>(r[3]);
    const float reach = spread * static_cast<float>(std::max(r[2], r[3]));
    if (reach > 0.0f) {
        spot.reach2 = reach * reach;
        spot.steps = static_cast<float>(kWeightSteps) / spot.reach2;
    }
    return spot;
}

int32_t process(MGHUMHandle handle, const MGHUMInput* input, MGHUMOutput* output) {
    if (handle == nullptr || input == nullptr || output == nullptr || !validImage(&input->image) ||
        !validImage(output->image) || input->image.width != output->image->width ||
        input->image.height != output->image->height) {
        return MG_HUM_INVALID_ARGUMENT;
    }
    const MGHUMImage& in = input->image;
    MGHUMImage& out = *output->image;
    const int32_t w = static_cast<int32_t>(in.width), h = static_cast<int32_t>(in.height);
    // The same luma address means relighting in place: neither plane is copied, and the rows below
    // are changed where they lie.
    if (in.luma != out.luma) {
        for (int32_t y = 0; y < h; ++y) {
            std::memcpy(out.luma + static_cast<size_t>(y) * stride(out), in.luma + static_cast<size_t>(y) * stride(in),
                        static_cast<size_t>(w));
        }
        for (int32_t y = 0; y < (h + 1) / 2; ++y) {
            std::memcpy(out.chroma + static_cast<size_t>(y) * stride(out),
                        in.chroma + static_cast<size_t>(y) * stride(in), static_cast<size_t>((w + 1) / 2 * 2));
        }
    }
    uint32_t type = 0;
    // The light type is the first four bytes of the light field; memcpy reads them whatever the
    // field's type or alignment.
    std::memcpy(&type, input->light, sizeof(type));
    const MGHUMFaceList* faces = input->faces;
    if (faces == nullptr || type >= kLightTypes || !relighterOf(handle)->lights[type].present) return MG_HUM_OK;
    const Light& light = relighterOf(handle)->lights[type];
    // The count comes from the caller, so it is held to the array's size before it is used as a
    // bound.
    const int32_t count = std::clamp(faces->count, 0, MG_HUM_MAX_FACES);
    std::vector<Spot> spots;
    for (int32_t k = 0; k < count; ++k) {
        const Spot spot = spotOf(faces->faces[k], light.spread);
        if (spot.reach2 > 0.0f) spots.push_back(spot);
    }
    // Luma factor and offset of the light at each weight step.
    const auto& table = weightTable();
    std::array<float, kWeightSteps + 1> factor{};
    std::array<float, kWeightSteps + 1> lift{};
    for (size_t i = 0; i < table.size(); ++i) {
        // Blends from 1 at weight 0 to the full gain at weight 1: with gain 1.3, half the reach
        // gives 1.15, and luma 100 becomes 115 when the offset is 0.
        factor[i] = 1.0f + (light.gain - 1.0f) * table[i];
        lift[i] = light.offset * table[i] + 0.5f;  // + 0.5: rounds on conversion
    }
    for (int32_t y = 0; y < h; ++y) {
        // Only the pixels of the row within some face's reach change.
        const float py = static_cast<float>(y) + 0.5f;
        // Starts as an empty span. If no face touches the row, a 256 wide picture gets x from 255
        // up to 2, so the pixel loop does not run.
        float left = static_cast<float>(w), right = 0.0f;
        for (const Spot& spot : spots) {
            const float dy2 = (py - spot.cy) * (py - spot.cy);
            // Skips faces whose circle misses the row and keeps the root below from a negative
            // argument.
            if (dy2 >= spot.reach2) continue;
            // Half the chord the row cuts from the circle: reach 100 at a vertical distance of 60
            // gives 80.
            const float half = std::sqrt(spot.reach2 - dy2);
            left = std::min(left, spot.cx - half);
            right = std::max(right, spot.cx + half);
        }
        // The span is widened a little against rounding and cut to the row. Extra pixels, such as
        // those between two faces, get the last step and stay the same.
        const int32_t x0 = std::max(0, static_cast<int32_t>(left) - 1);
        const int32_t x1 = std::min(w, static_cast<int32_t>(right) + 2);
        uint8_t* row = out.luma + static_cast<size_t>(y) * stride(out);
        for (int32_t x = x0; x < x1; ++x) {
            const float px = static_cast<float>(x) + 0.5f;
            // The nearest step wins (the largest weight is the smallest
            // step); beyond every reach the last step leaves luma as it is.
            float step = static_cast<float>(kWeightSteps);
            for (const Spot& spot : spots) {
                const float d2 = (px - spot.cx) * (px - spot.cx) + (py - spot.cy) * (py - spot.cy);
                step = std::min(step, d2 * spot.steps);
            }
            const auto i = static_cast<size_t>(step);
            const float v = static_cast<float>(row[x]) * factor[i] + lift[i];
            // Clamped before the cast, since converting a float outside the range of uint8_t is
            // undefined.
            row[x] = static_cast<uint8_t>(std::min(std::max(v, 0.0f), 255.0f));
        }
    }
    return MG_HUM_OK;
}

int32_t endCapture(MGHUMHandle handle) { return handle != nullptr ? MG_HUM_OK : MG_HUM_INVALID_ARGUMENT; }

// Checks its arguments and keeps nothing; process takes the light from its own input.
int32_t setLight(MGHUMHandle handle, const MGHUMLightConfig* light) {
    return (handle != nullptr && light != nullptr) ? MG_HUM_OK : MG_HUM_INVALID_ARGUMENT;
}

}  // namespace

// Size and version must match exactly, and the table is left untouched otherwise. Both reserved
// slots get a function that returns MG_HUM_FAILED, so calling them is defined.
extern "C" int32_t _mg_human_effects_get_api_impl(MGHUMApi* api, int32_t size, int32_t, int32_t, int32_t version) {
    if (api == nullptr || size != static_cast<int32_t>(sizeof(MGHUMApi)) || version != kApiVersion) {
        return MG_HUM_INVALID_ARGUMENT;
    }
    api->init = &init;
    api->reserved1 = &notOffered;
    api->createHandle = &createHandle;
    api->releaseHandle = &releaseHandle;
    api->detect = &detect;
    api->process = &process;
    api->endCapture = &endCapture;
    api->reserved7 = &notOffered;
    api->setLight = &setLight;
    return MG_HUM_OK;
}
