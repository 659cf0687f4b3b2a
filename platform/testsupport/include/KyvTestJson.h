// JSON documents of test fixtures: parsing a text, removing a member, writing a value, listing member names.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace kyv {
namespace test {

// The document of a fixture text, parsed with the default flags. Fixtures are
// valid JSON: a text that does not parse fails the running test (parse a
// deliberately broken text with rapidjson itself).
inline rapidjson::Document parseDoc(const std::string& json) {
    rapidjson::Document doc;
    doc.Parse(json.c_str(), json.size());
    EXPECT_FALSE(doc.HasParseError()) << "fixture is not valid JSON: " << json;
    return doc;
}

// The document with one member of the root object removed.
inline rapidjson::Document without(const std::string& json, const char* key) {
    rapidjson::Document doc = parseDoc(json);
    if (doc.IsObject()) doc.RemoveMember(key);
    return doc;
}

// The compact text of a value.
inline std::string toText(const rapidjson::Value& value) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    EXPECT_TRUE(value.Accept(writer)) << "a number JSON cannot hold";
    return std::string(buffer.GetString(), buffer.GetSize());
}

// The member names of an object, in document order (empty for another kind).
inline std::vector<std::string> memberNames(const rapidjson::Value& value) {
    std::vector<std::string> names;
    if (!value.IsObject()) return names;
    for (const auto& member : value.GetObject()) names.emplace_back(member.name.GetString());
    return names;
}

}  // namespace test
}  // namespace kyv
