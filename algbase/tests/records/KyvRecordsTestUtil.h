// Test helpers of the configuration records: documents, member removal and published capabilities.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "KyvCapabilities.h"

namespace kyv {
namespace test {

inline rapidjson::Document parseDoc(const std::string& json) {
    rapidjson::Document doc;
    doc.Parse(json.c_str());
    return doc;
}

// The document with one member of the root object removed.
inline rapidjson::Document without(const std::string& json, const char* key) {
    rapidjson::Document doc = parseDoc(json);
    if (doc.IsObject()) doc.RemoveMember(key);
    return doc;
}

// Every integer capability from 0 to 99 that is set.
inline std::map<int32_t, std::vector<int32_t>> intCaps(const KyvCapabilities& caps) {
    std::map<int32_t, std::vector<int32_t>> all;
    for (int32_t id = 0; id < 100; ++id) {
        if (auto values = caps.getIntArrCaps(id)) all[id] = *values;
    }
    return all;
}

}  // namespace test
}  // namespace kyv
