// Face records of the face utilities: a face list and the rectangle around every face of a list.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Kyv_point2D.h"
#include "camera_face_t.h"

namespace kyv {

// A face list: empty pointer when no faces could be obtained (missing input,
// failed read), empty vector when the source reports no faces. Lists are
// shared; the transformations edit the list they are given, so a caller edits
// only lists it owns.
using KyvFaceList = std::shared_ptr<std::vector<camera_face_t>>;

// The smallest rectangle holding every face rectangle of a list; all 0 when
// there are no faces.
struct Kyv_faceAggregateRect_t {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

}  // namespace kyv
