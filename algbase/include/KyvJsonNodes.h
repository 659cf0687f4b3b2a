// KyvJsonNodes: the per-imager choice of a member that a section reads as a node (an object or a list of objects).
#pragma once

#include <rapidjson/fwd.h>

#include "KyvAlgExport.h"

namespace kyv {

// The typed value readers (KyvJsonUtils) choose a per-imager value by the
// imager index; these two helpers apply the same rule to members that a
// record walks itself:
//   - objectAtImager: an object member as it is, or, when the member is an
//     array, its entry at the imager index when that entry is an object;
//   - arrayAtImager: an array member as it is, or, when the member is an array
//     whose entries are themselves arrays, its entry at the imager index.
// Both answer null when the node is not an object, the member is missing or
// nothing of the expected kind is found. A negative imager index selects only
// the plain forms. Any thread (the node must not change meanwhile).
class KYV_ALG_EXPORT KyvJsonNodes {
public:
    static const rapidjson::Value* objectAtImager(const rapidjson::Value& node, const char* key,
                                                  int imagerIndex);
    static const rapidjson::Value* arrayAtImager(const rapidjson::Value& node, const char* key,
                                                 int imagerIndex);
};

}  // namespace kyv
