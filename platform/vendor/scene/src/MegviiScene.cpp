// MegviiScene: the seven entry points over the scene core; a handle holds the rules read from its model and the items of its last result.
#include "MegviiScene.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "KyvSceneRules.h"
#include "KyvSceneStats.h"

namespace {

using kyv::KyvSceneImage_t;
using kyv::KyvSceneRules;
using kyv::KyvSceneStats;
using kyv::KyvSceneStats_t;

// The names in items point into the labels of rules, so both must live and die together in one
// handle.
struct SceneHandle {
    KyvSceneRules rules;
    std::vector<MGSCItem> items;  // storage of the last result until it is released
};

int32_t setup(int32_t /*logLevel*/) { return MG_SC_OK; }

// The text is a string literal: it outlives every handle and the caller must not free it.
int32_t version(const char** text) {
    if (text == nullptr) return MG_SC_INVALID_ARGUMENT;
    *text = "kyv scene classification 1.9.3";
    return MG_SC_OK;
}

int32_t create(MGSCHandle* handle, const MGSCHandleConfig* config) {
    if (handle == nullptr || config == nullptr) return MG_SC_INVALID_ARGUMENT;
    // modelSize is signed, so zero and negative sizes are refused here, before the cast to size_t
    // would turn a negative one into a huge length.
    if (config->model == nullptr || config->modelSize <= 0 ||
        config->modelSize > static_cast<int64_t>(KyvSceneRules::kMaxText)) {
        return MG_SC_BAD_MODEL;
    }
    auto scene = std::make_unique<SceneHandle>();
    std::string error;
    // On a parse failure the unique_ptr frees the new handle and the caller's *handle keeps its
    // old value. The parser's reason is dropped; only the status code gets out.
    if (!scene->rules.parse(static_cast<const char*>(config->model), static_cast<size_t>(config->modelSize), error)) {
        return MG_SC_BAD_MODEL;
    }
    *handle = scene.release();
    return MG_SC_OK;
}

// Counts rules, not distinct names: two rules with the same label count twice.
int32_t labelCount(MGSCHandle handle, int32_t* count) {
    if (handle == nullptr || count == nullptr) return MG_SC_INVALID_ARGUMENT;
    *count = static_cast<int32_t>(static_cast<SceneHandle*>(handle)->rules.size());
    return MG_SC_OK;
}

// Leaves result untouched on every failure.
int32_t classify(MGSCHandle handle, const MGSCImage* image, MGSCItems* result) {
    if (handle == nullptr || image == nullptr || result == nullptr || image->data == nullptr) {
        return MG_SC_INVALID_ARGUMENT;
    }
    if (image->format != MG_SC_FORMAT_NV12 || image->orientation < 0 || image->orientation > 3 ||
        image->width < 8 || image->height < 8 || image->width > 16384 || image->height > 16384) {
        return MG_SC_INVALID_ARGUMENT;
    }
    // For 640 x 480 this is 307200 luma and 153600 chroma bytes, so length must be at least
    // 460800. An odd height rounds the chroma rows up: 481 needs 241.
    const int64_t lumaBytes = static_cast<int64_t>(image->width) * image->height;
    const int64_t chromaBytes = static_cast<int64_t>(image->width) * ((image->height + 1) / 2);
    if (image->length < lumaBytes + chromaBytes) return MG_SC_INVALID_ARGUMENT;
    KyvSceneImage_t view;
    view.luma = image->data;
    view.lumaStride = image->width;
    view.u = image->data + lumaBytes;
    view.v = view.u + 1;
    // Both strides stay at the full width although the view below is rounded down to even sizes;
    // the stored rows do not get shorter.
    view.chromaStride = image->width;
    view.chromaStep = 2;
    view.width = image->width & ~1;
    view.height = image->height & ~1;
    view.topEdge = image->orientation;
    KyvSceneStats_t stats;
    if (!KyvSceneStats::compute(view, stats)) return MG_SC_FAILED;
    auto* scene = static_cast<SceneHandle*>(handle);
    // From here on the items of the previous result are invalid, even if they were not released. A
    // call that failed earlier leaves them usable.
    scene->items.clear();
    for (const auto& match : scene->rules.match(stats)) {
        MGSCItem item;
        // Clears the reserved bytes too, so no stray stack contents reach the caller.
        std::memset(&item, 0, sizeof(item));
        item.name = match.label;
        item.confidence = match.confidence;
        scene->items.push_back(item);
    }
    result->count = static_cast<int32_t>(scene->items.size());
    // Taken after the loop, because push_back may move the storage. No match is a success with
    // count 0 and null items.
    result->items = scene->items.empty() ? nullptr : scene->items.data();
    return MG_SC_OK;
}

int32_t release(MGSCHandle handle, MGSCItems* result) {
    if (handle == nullptr || result == nullptr) return MG_SC_INVALID_ARGUMENT;
    auto* scene = static_cast<SceneHandle*>(handle);
    // Items that do not point at this handle's own storage are refused. Null items pass, so an
    // empty result can be released like any other.
    if (result->items != nullptr && result->items != scene->items.data()) return MG_SC_INVALID_ARGUMENT;
    scene->items.clear();
    result->count = 0;
    result->items = nullptr;
    return MG_SC_OK;
}

int32_t destroy(MGSCHandle* handle) {
    if (handle == nullptr || *handle == nullptr) return MG_SC_INVALID_ARGUMENT;
    // Deletes the handle on return, and with it the names and items handed out. Since *handle is
    // nulled, a second destroy through the same variable gets MG_SC_INVALID_ARGUMENT.
    std::unique_ptr<SceneHandle> scene(static_cast<SceneHandle*>(*handle));
    *handle = nullptr;
    return MG_SC_OK;
}

}  // namespace

extern "C" int32_t _meg_scene_classification_get_api_impl(void* api, size_t size, int32_t major, int32_t minor,
                                                          int32_t patch) {
    if (api == nullptr || size < sizeof(MGSCApi)) return MG_SC_INVALID_ARGUMENT;
    if (major != 1 || minor != 9 || patch != 3) return MG_SC_BAD_VERSION;
    // The order must follow the fields of MGSCApi, as callers reach the functions by position.
    const MGSCApi table{setup, version, create, labelCount, classify, release, destroy};
    // Copies just the 56 bytes of the table; anything behind them in a larger buffer is left
    // alone.
    std::memcpy(api, &table, sizeof(table));
    return MG_SC_OK;
}
