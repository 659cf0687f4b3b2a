// JSON documents of test fixtures: parsing a text and removing a member.
#pragma once

#include <string>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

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

}  // namespace test
}  // namespace kyv
