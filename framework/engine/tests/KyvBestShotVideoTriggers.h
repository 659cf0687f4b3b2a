// The best-shot-video triggers among the callbacks a simulated host received (tests).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <rapidjson/document.h>

namespace kyv {
namespace test {

struct BestShotVideoTrigger {
    int64_t start = 0;
    int64_t stop = 0;
    int32_t jobId = 0;
};

// The "best-shot-video-trigger" callbacks of callbacks, in order; other
// callbacks are skipped.
inline std::vector<BestShotVideoTrigger> bestShotVideoTriggers(const std::vector<std::string>& callbacks) {
    std::vector<BestShotVideoTrigger> out;
    for (const std::string& text : callbacks) {
        rapidjson::Document doc;
        doc.Parse(text.c_str());
        if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("data")) continue;
        const rapidjson::Value& data = doc["data"];
        if (!data.IsObject() || !data.HasMember("best-shot-video-trigger")) continue;
        const rapidjson::Value& t = data["best-shot-video-trigger"];
        out.push_back({t["videoStartTs"].GetInt64(), t["videoStopTs"].GetInt64(), t["jobId"].GetInt()});
    }
    return out;
}

}  // namespace test
}  // namespace kyv
