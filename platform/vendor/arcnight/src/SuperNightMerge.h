// SuperNightMerge: the burst merge behind the super-night library (reference choice, alignment, gains, exposure-weighted mean, curve, sharpening).
#pragma once

#include <cstddef>
#include <cstdint>

#include "KyvImagingCancel.h"
#include "asvloffscreen.h"

namespace kyv::supernight {

struct Tuning {
    int32_t brightness = 0;  // -100 .. 100
    int32_t contrast = 0;    // -100 .. 100
    int32_t sharpness = 0;   // 0 .. 100
};

// Bytes of working memory merge needs for frames of width x height.
size_t workBytes(int32_t width, int32_t height);

// Merges frames[0 .. n) (checked: two-plane frames of out's size) into out
// with memory (workBytes bytes). Returns the index of the reference frame,
// or -1 when cancel answered true: it is asked before the merge, before each
// frame's measures and before each band of rows of the passes over the
// picture (out written up to that band).
int32_t merge(const ASVLOFFSCREEN* frames, int32_t n, const ASVLOFFSCREEN& out, const Tuning& tuning,
              const imaging::Kyv_imagingCancel_t& cancel, uint8_t* memory);

}  // namespace kyv::supernight
