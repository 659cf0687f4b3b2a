// KyvBestShotInputParams, KyvBestShotOutputParams: construction and release.
#include "KyvBestShotParams.h"

#include "KyvFrameData.h"

namespace kyv {

KyvBestShotInputParams::KyvBestShotInputParams() = default;

KyvBestShotInputParams::~KyvBestShotInputParams() = default;

KyvBestShotOutputParams::~KyvBestShotOutputParams() = default;

}  // namespace kyv
