// kyvPaintEyes: the eyes the simulated camera draws at a face's landmarks, with or without the flash.
#pragma once

#include "KyvPixelFrameData.h"
#include "StrongPointer.h"
#include "camera_face_t.h"

namespace kyv {

// Draws an iris and a pupil at each eye point of face into the NV12 frame,
// scaled to the face's eye distance. With flash the whole frame is brighter
// and each pupil is red around a white reflection, as flash pictures show;
// without, the pupils are dark. Pixels off the frame are left out.
void kyvPaintEyes(const sp<KyvPixelFrameData>& frame, const camera_face_t& face, bool flash);

}  // namespace kyv
