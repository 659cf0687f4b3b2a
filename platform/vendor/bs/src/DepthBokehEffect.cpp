// DepthBokehEffect: engines by handle, tuning files, disparity and bokeh through the stereo core.
#include "DepthBokehEffect.h"


#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "KyvRegularFile.h"
#include "KyvStereoBokeh.h"
#include "KyvStereoCalibration.h"
#include "KyvStereoMatcher.h"

// Keeps a table of engines behind integer handles, with lookups and all work on an engine done
// under one mutex, so calls on different engines also wait for each other. dbe2Init builds an
// engine from the first acceptable tuning file and optional calibration bytes.
// dbe2PrepareComputation then matches an image pair and keeps a packed copy of the main image, and
// dbe2BokehImage blurs that copy by the kept disparity map. A preparation must succeed before
// bokeh or disparity data can be had; after it, renders may be repeated with other focus points
// and f-numbers. Failures come back as negative numbers.
#define LOG_TAG "DepthBokehEffect"
#include "KyvLog.h"

namespace {

constexpr uint32_t kVersion = 0x02010000u;  // 2.1.0.0
constexpr size_t kMaxTuningBytes = 64 * 1024;

// Values a tuning file may set ("key = value" lines).
struct Tuning {
    int32_t version = 0;        // "version"; 0 for the built-in values
    float strengthAtF1 = 0.5f;  // "strength-f1": blur per pixel of disparity at f/1.0
    float maxRadius = 32.0f;    // "max-radius": primary pixels
    int32_t levels = 64;        // "levels"
    int32_t windowRadius = 4;   // "window-radius"
};

// State behind one handle. The map can be older than the main image: a preparation that reuses the
// disparity still replaces the picture.
struct Engine {
    Tuning tuning;
    int32_t mode = 0;
    // Stays as default-constructed when no calibration data came or it did not parse.
    kyv::Kyv_stereoAlignment_t alignment;
    kyv::Kyv_disparityMap_t map;
    // Set only after a successful match and cleared by a failed one; the map must not be read
    // while it is false.
    bool hasDisparity = false;
    int32_t mainWidth = 0;
    int32_t mainHeight = 0;
    std::vector<uint8_t> main;  // kept main image, packed NV21 at stride = width
};

// A function-local static is built on first use, thread-safely, so no call depends on the order of
// static initialisation.
std::mutex& enginesLock() {
    static std::mutex lock;
    return lock;
}
std::map<int32_t, std::unique_ptr<Engine>>& engines() {
    static std::map<int32_t, std::unique_ptr<Engine>> table;  // guarded by enginesLock
    return table;
}

// Parses the number after leading blanks and ignores what follows it, so "64 px" gives 64. On
// failure out is untouched, which lets the caller's default stand.
template <typename T>
bool number(const std::string& text, T& out) {
    size_t b = text.find_first_not_of(" \t");
    if (b == std::string::npos) return false;
    T v{};
    const auto r = std::from_chars(text.data() + b, text.data() + text.size(), v);
    if (r.ec != std::errc()) return false;
    out = v;
    return true;
}

// Reads path when it is a regular file of at most kMaxTuningBytes.
bool readTuning(const std::string& path, Tuning& tuning) {
    // The path comes from the application: looked at, opened without
    // waiting (a FIFO must not hold the caller) and read within the bound.
    std::string text;
    if (kyv::KyvRegularFile::readAll(path, kMaxTuningBytes, text) != kyv::KyvRegularFile::KYV_FILE_OK) return false;
    std::istringstream in(text);
    // Starts from the built-in values, so keys the file omits keep them. The caller's tuning is
    // assigned only after the checks, so a refused file leaves nothing behind for the next path.
    Tuning t;
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq);
        // For a key of blanks alone find_last_not_of gives npos, and npos + 1 wraps to 0, so the
        // whole key is erased.
        key.erase(key.find_last_not_of(" \t\r") + 1);
        const std::string value = line.substr(eq + 1);
        // Unknown keys are ignored, and of a repeated key the last value that parses wins.
        if (key == "version") number(value, t.version);
        else if (key == "strength-f1") number(value, t.strengthAtF1);
        else if (key == "max-radius") number(value, t.maxRadius);
        else if (key == "levels") number(value, t.levels);
        else if (key == "window-radius") number(value, t.windowRadius);
    }
    // One bad value refuses the whole file: "levels = 500" also discards that file's version. The
    // isfinite tests are needed because from_chars accepts "nan", which would pass each of the
    // comparisons.
    if (!std::isfinite(t.strengthAtF1) || t.strengthAtF1 < 0.0f || !std::isfinite(t.maxRadius) ||
        t.maxRadius < 0.0f || t.maxRadius > 256.0f || t.levels < 2 || t.levels > 64 || t.windowRadius < 1 ||
        t.windowRadius > 6) {
        KYV_LOGE("%s: %s holds values out of range", __func__, path.c_str());
        return false;
    }
    tuning = t;
    return true;
}

// Accepts an image only if the rows read or written later lie inside its buffer. Sizes must be
// even because the chroma plane has half the rows, with two bytes for each pair of pixels.
bool imageOk(const tagdbeImage* i) {
    if (i == nullptr || i->data == nullptr || i->width < 8 || i->height < 8 || i->width % 2 != 0 ||
        i->height % 2 != 0 || i->stride < i->width || i->lumaRows < i->height || i->length < 0) {
        return false;
    }
    // Computed in 64 bits so that large strides cannot overflow. For 740 x 500 with stride 740 and
    // 500 luma rows it is (500 + 250) * 740 = 555000 bytes.
    const int64_t needed = (static_cast<int64_t>(i->lumaRows) + i->height / 2) * i->stride;
    return i->length >= needed;
}

// Copies no pixels: the view points into the caller's buffer and is valid only as long as that is.
// Chroma starts after lumaRows rows, not height rows, so padding rows below the luma are skipped.
kyv::Kyv_stereoImage_t viewOf(const tagdbeImage* i) {
    kyv::Kyv_stereoImage_t v;
    v.luma = i->data;
    v.lumaStride = i->stride;
    v.chroma = i->data + static_cast<size_t>(i->lumaRows) * i->stride;
    v.chromaStride = i->stride;
    v.width = i->width;
    v.height = i->height;
    return v;
}

// The caller must hold enginesLock, and keep it while using the result, since dbe2Release destroys
// the engine.
Engine* find(int32_t handle) {
    auto it = engines().find(handle);
    return it == engines().end() ? nullptr : it->second.get();
}

}  // namespace

extern "C" {

// The engine is filled before the lock is taken, so reading files does not hold up other handles.
// Neither a missing tuning file nor unusable calibration data is an error; *handle is written only
// on success.
int32_t dbe2Init(const tagdbeInitParam* param, int32_t* handle) {
    if (param == nullptr || handle == nullptr || (param->mode != 0 && param->mode != 1) ||
        param->primaryWidth < 8 || param->primaryHeight < 8 || param->auxWidth < 8 || param->auxHeight < 8 ||
        param->otpLength < 0 || (param->otpLength > 0 && param->otp == nullptr)) {
        KYV_LOGE("%s: bad start record", __func__);
        return -1;
    }
    auto engine = std::make_unique<Engine>();
    engine->mode = param->mode;
    bool tuned = false;
    const std::string paths = param->configPath != nullptr ? param->configPath : "";
    size_t start = 0;
    // For "a;b" start goes 0, 2, 4 and the loop ends after two paths. An empty list still makes
    // one pass, with an empty path.
    while (!tuned && start <= paths.size()) {
        size_t end = paths.find(';', start);
        if (end == std::string::npos) end = paths.size();
        tuned = readTuning(paths.substr(start, end - start), engine->tuning);
        start = end + 1;
    }
    if (!tuned) KYV_LOGI("%s: no readable tuning file in \"%s\": built-in values", __func__, paths.c_str());
    if (param->otpLength > 0) {
        kyv::Kyv_stereoCalibration_t calibration;
        if (calibration.parse(std::string(reinterpret_cast<const char*>(param->otp), param->otpLength))) {
            engine->alignment = calibration.alignmentFor(param->primaryWidth, param->primaryHeight);
        }
    }
    std::lock_guard<std::mutex> lock(enginesLock());
    // Guarded by the lock held here. Numbers count up from 1 and are not taken back on release.
    static int32_t next = 1;
    *handle = next++;
    engines()[*handle] = std::move(engine);
    return 0;
}

// Waits for a call in progress, because the engine is destroyed under the same lock.
int32_t dbe2Release(int32_t handle) {
    std::lock_guard<std::mutex> lock(enginesLock());
    return engines().erase(handle) == 1 ? 0 : -1;
}

uint32_t dbe2GetVersion() { return kVersion; }

int32_t dbe2GetCfgVersion(int32_t handle) {
    std::lock_guard<std::mutex> lock(enginesLock());
    Engine* e = find(handle);
    return e == nullptr ? -1 : e->tuning.version;
}

int32_t dbe2PrepareComputation(int32_t handle, const tagdbeImage* main, const tagdbeImage* aux, int32_t dac,
                               int32_t recompute, int32_t computationFlag, float scale) {
    std::lock_guard<std::mutex> lock(enginesLock());
    Engine* e = find(handle);
    if (e == nullptr || !imageOk(main) || !imageOk(aux) || !std::isfinite(scale)) {
        KYV_LOGE("%s: bad handle or image", __func__);
        return -1;
    }
    KYV_LOGD("%s: dac %d, recompute %d, computation %d", __func__, dac, recompute, computationFlag);
    // Reuse needs an unchanged main size, because dbe2BokehImage pairs the map with the kept
    // picture.
    const bool keep = recompute == 0 && e->hasDisparity && e->mainWidth == main->width && e->mainHeight == main->height;
    if (!keep) {
        kyv::Kyv_stereoParams_t params;
        params.levels = e->tuning.levels;
        params.windowRadius = e->tuning.windowRadius;
        kyv::Kyv_disparityMap_t map;
        if (kyv::KyvStereoMatcher::compute(viewOf(main), viewOf(aux), e->alignment, params, map) != kyv::KYV_STEREO_OK) {
            // Disables the earlier map too, so bokeh calls return -2 until a later preparation
            // succeeds.
            e->hasDisparity = false;
            return -3;
        }
        e->map = std::move(map);
        e->hasDisparity = true;
    }
    e->mainWidth = main->width;
    e->mainHeight = main->height;
    e->main.resize(static_cast<size_t>(main->width) * main->height * 3 / 2);
    const kyv::Kyv_stereoImage_t v = viewOf(main);
    // Copied row by row because the source rows may be padded while the kept copy has none.
    for (int32_t y = 0; y < main->height; ++y) {
        std::memcpy(e->main.data() + static_cast<size_t>(y) * main->width, v.luma + static_cast<size_t>(y) * v.lumaStride,
                    main->width);
    }
    uint8_t* chroma = e->main.data() + static_cast<size_t>(main->width) * main->height;
    for (int32_t y = 0; y < main->height / 2; ++y) {
        std::memcpy(chroma + static_cast<size_t>(y) * main->width, v.chroma + static_cast<size_t>(y) * v.chromaStride,
                    main->width);
    }
    return 0;
}

// Reads the kept copy and writes only to render, so each call starts from the sharp picture and
// blur does not build up. Returns -2 without a prepared engine, -1 for bad arguments and -3 when
// the renderer fails.
int32_t dbe2BokehImage(int32_t handle, int32_t focusX, int32_t focusY, int32_t level, tagdbeImage* render,
                       float fNumber) {
    std::lock_guard<std::mutex> lock(enginesLock());
    Engine* e = find(handle);
    if (e == nullptr || !e->hasDisparity || e->main.empty()) {
        KYV_LOGE("%s: no engine or no disparity", __func__);
        return -2;
    }
    // The negated comparison on fNumber also refuses NaN. Focus is zero-based: at width 740, 739
    // is the last valid column.
    if (!imageOk(render) || render->width != e->mainWidth || render->height != e->mainHeight || level <= 0 ||
        !(fNumber > 0.0f) || !std::isfinite(fNumber) || focusX < 0 || focusY < 0 || focusX >= e->mainWidth ||
        focusY >= e->mainHeight) {
        KYV_LOGE("%s: bad render record or focus (%d, %d), f/%f", __func__, focusX, focusY, fNumber);
        return -1;
    }
    kyv::Kyv_stereoImage_t src;
    src.luma = e->main.data();
    src.lumaStride = e->mainWidth;
    src.chroma = e->main.data() + static_cast<size_t>(e->mainWidth) * e->mainHeight;
    src.chromaStride = e->mainWidth;
    src.width = e->mainWidth;
    src.height = e->mainHeight;
    kyv::Kyv_stereoTarget_t dst;
    dst.luma = render->data;
    dst.lumaStride = render->stride;
    dst.chroma = render->data + static_cast<size_t>(render->lumaRows) * render->stride;
    dst.chromaStride = render->stride;
    dst.width = render->width;
    dst.height = render->height;
    kyv::Kyv_bokehParams_t params;
    params.focusX = focusX;
    params.focusY = focusY;
    // Blur falls inversely with the f-number: the built-in 0.5 becomes 0.25 at f/2 and 0.03125 at
    // f/16.
    params.strength = e->tuning.strengthAtF1 / fNumber;
    params.maxRadius = e->tuning.maxRadius;
    return kyv::KyvStereoBokeh::render(src, e->map, params, dst) == kyv::KYV_STEREO_OK ? 0 : -3;
}

// With a null buffer only info is filled, which tells the caller the size to allocate. The buffer
// needs 3 * width * height bytes: two per pixel of disparity, then one per pixel of depth.
int32_t dbe2GetDisparityData(int32_t handle, tagdbeDisparityInfo* info, uint8_t* buffer) {
    std::lock_guard<std::mutex> lock(enginesLock());
    Engine* e = find(handle);
    if (e == nullptr || info == nullptr) return -1;
    if (!e->hasDisparity) return -2;
    std::memset(info, 0, sizeof(*info));
    info->nLibVersion = kVersion;
    info->nMatchLevel = e->map.levels;
    info->nDisparityOffset = 0;
    info->nWidth = e->map.width;
    info->nHeight = e->map.height;
    if (buffer != nullptr) {
        const size_t n = static_cast<size_t>(e->map.width) * e->map.height;
        for (size_t i = 0; i < n; ++i) {
            // Written low byte first whatever the host's byte order: 0x0123 becomes 0x23, 0x01.
            buffer[2 * i] = static_cast<uint8_t>(e->map.disparityQ4[i]);
            buffer[2 * i + 1] = static_cast<uint8_t>(e->map.disparityQ4[i] >> 8);
        }
        std::memcpy(buffer + 2 * n, e->map.depth.data(), n);
    }
    return 0;
}

}  // extern "C"
