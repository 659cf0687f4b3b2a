// Shot test inputs: a grey picture as the JPEG the simulated host plays, and the product document edited for a shot (only the normal state machine on).
#pragma once

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <turbojpeg.h>

#include <fstream>
#include <functional>
#include <string>

#include "KyvTestPgm.h"

namespace kyv {
namespace test {

// The grey PGM at pgmPath as a JPEG of quality 95 written to path: the
// picture the host plays. path, or empty when either file fails.
inline std::string writeGreyJpeg(const std::string& pgmPath, const std::string& path) {
    const PgmPlane picture = readPgm(pgmPath);
    if (picture.width == 0) return "";
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const int rc = tjCompress2(handle, picture.pixels.data(), picture.width, picture.width, picture.height,
                               TJPF_GRAY, &jpeg, &size, TJSAMP_GRAY, 95, 0);
    if (rc == 0) std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(jpeg), size);
    tjFree(jpeg);
    tjDestroy(handle);
    return rc == 0 ? path : "";
}

// The product document (comments and trailing commas allowed) after edit,
// as compact JSON; empty when it does not parse or cannot be written.
inline std::string editedDocument(const std::string& product, const std::function<void(rapidjson::Document&)>& edit) {
    rapidjson::Document doc;
    doc.Parse<rapidjson::kParseCommentsFlag | rapidjson::kParseTrailingCommasFlag>(product.c_str());
    if (doc.HasParseError()) return "";
    edit(doc);
    rapidjson::StringBuffer text;
    rapidjson::Writer<rapidjson::StringBuffer> writer(text);
    if (!doc.Accept(writer)) return "";
    return text.GetString();
}

// Whether the member name: value of a document is a state machine that
// takes a NORMAL shot before the normal one: enhance-normal, and best shot
// and blink avoidance (their state machine sections, which ask for frames).
inline bool isNormalShotRival(const std::string& name, const rapidjson::Value& value) {
    return name == "enhance-normal" ||
           ((name == "bestshot" || name == "blink-avoidance") && value.IsObject() && value.HasMember("frames-required"));
}

// Switches those state machines off wherever they stand below node, so that
// a NORMAL shot is the normal state machine's.
inline void normalStateMachineOnly(rapidjson::Value& node) {
    if (node.IsArray()) {
        for (auto& item : node.GetArray()) normalStateMachineOnly(item);
        return;
    }
    if (!node.IsObject()) return;
    for (auto& member : node.GetObject()) {
        if (isNormalShotRival(member.name.GetString(), member.value) && member.value.IsObject() &&
            member.value.HasMember("enable")) {
            member.value["enable"].SetBool(false);
        } else {
            normalStateMachineOnly(member.value);
        }
    }
}

// The product document with only the normal state machine taking NORMAL shots.
inline std::string normalShotDocument(const std::string& product) {
    return editedDocument(product, [](rapidjson::Document& doc) { normalStateMachineOnly(doc); });
}

}  // namespace test
}  // namespace kyv
