// Kyv_Model_Results_t: the JSON text of a model run and of its entries.
#include "Kyv_Model_Results_t.h"

#include <cmath>
#include <sstream>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "KyvCallback.h"
#include "KyvMakernote.h"

namespace kyv {
namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// Turns a model run and its entries into JSON or a shorter log text. The run's toJson writes the
// header fields, then inserts the text of each entry's own toJson; every call has its own buffer,
// so no state is shared. The two kinds of rectangle differ in the JSON: an entry's box is left,
// top, right, bottom, while the footprint is left, top, width, height.
void writeString(Writer& writer, const std::string& text) {
    writer.String(text.c_str(), static_cast<rapidjson::SizeType>(text.size()));
}

}  // namespace

std::string Kyv_Model_Results_t::Kyv_Model_Result_t::toJson() const {
    rapidjson::StringBuffer buffer;
    Writer writer(buffer);
    writer.StartObject();
    writer.Key("label");
    writeString(writer, label);
    writer.Key("score");
    // The text a maker note writes for a float; "nan" or "inf" would not be JSON.
    const std::string scoreText = std::isfinite(score) ? KyvMakernote::floatText(score) : "0";
    // RawValue copies the text unquoted and unchecked, so it must already be a valid JSON number.
    writer.RawValue(scoreText.c_str(), scoreText.size(), rapidjson::kNumberType);
    writer.Key("boundingValid");
    writer.Bool(boundingValid);
    // Without a valid box the "bounding" key is absent, so readers must test boundingValid first.
    if (boundingValid) {
        writer.Key("bounding");
        writer.StartArray();
        writer.Int(bounding.left);
        writer.Int(bounding.top);
        // The right edge: left 100 and width 50 give 150. Widening before the addition keeps a sum
        // beyond the 32-bit range from overflowing.
        writer.Int64(static_cast<int64_t>(bounding.left) + bounding.width);
        writer.Int64(static_cast<int64_t>(bounding.top) + bounding.height);
        writer.EndArray();
    }
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

// For logs, not JSON: the label is not escaped. Label face with score 0.5 and no box gives
// {"face",0.5}.
std::string Kyv_Model_Results_t::Kyv_Model_Result_t::toString() const {
    std::ostringstream text;
    text << "{\"" << label << "\"," << score;
    if (boundingValid) text << "," << bounding.toString();
    text << "}";
    return text.str();
}

std::string Kyv_Model_Results_t::toString() const {
    std::string text = std::string("{model=") + modelName(model) + ",version=" + version +
                       ",status=" + std::to_string(status) + ",ts=" + std::to_string(timestamp) +
                       ",footprint=" + footprint.toString() + ",results=";
    // Entries follow one another without a separator; each brings its own braces.
    for (const Kyv_Model_Result_t& result : results) text += result.toString();
    text += "}";
    return text;
}

std::string Kyv_Model_Results_t::toJson() const {
    rapidjson::StringBuffer buffer;
    Writer writer(buffer);
    writer.StartObject();
    writer.Key("model");
    writer.String(modelName(model));
    writer.Key("version");
    writeString(writer, version);
    writer.Key("status");
    writer.Int(status);
    writer.Key("timestampNs");
    writer.Int64(timestamp);
    writer.Key("footprint");
    writer.StartArray();
    writer.Int(footprint.left);
    writer.Int(footprint.top);
    writer.Int(footprint.width);
    writer.Int(footprint.height);
    writer.EndArray();
    writer.Key("results");
    writer.StartArray();
    for (const Kyv_Model_Result_t& result : results) {
        const std::string text = result.toJson();
        // The entry is already JSON; String would quote and escape it. The writer still adds the
        // commas between entries.
        writer.RawValue(text.c_str(), text.size(), rapidjson::kObjectType);
    }
    writer.EndArray();
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace kyv
