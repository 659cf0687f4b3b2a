// Test documents of the "state-machine" section: every member enabled, and every member disabled.
#pragma once

#include <string>

#include <rapidjson/document.h>

namespace kyv {
namespace test {

// Every member enabled with every key it reads (optional keys included).
inline const std::string kAllEnabled = R"({
  "time-limit": 3000, "request-filter-retries": 2, "req-filter-retries-delay-us": 50000,
  "cache-wait-retries": 4, "cache-wait-timeout-us": 20000, "control-jpeg-encode-crop": true,
  "normal": {"enable": true, "frames-required": [1, 4], "request-filter-retries": 3,
             "bg-process-target": "bg-thread", "bg-process-thresh": 2, "streaming-cache-enable": true,
             "pretouch-time-limit": 200, "sharpness-thresh": 0.5, "touchsharpness-thresh": 0.7},
  "sf-bokeh": {"enable": true, "frames-required": 1, "request-filter-retries": 1, "bg-process-target": "normal",
               "bg-process-thresh": 0, "streaming-cache-enable": false, "pretouch-time-limit": 100,
               "sharpness-thresh": 0.1, "touchsharpness-thresh": 0.2},
  "sf-depth": {"enable": true, "frames-required": 2, "request-filter-retries": 1, "bg-process-target": "normal",
               "bg-process-thresh": 0, "streaming-cache-enable": false, "pretouch-time-limit": 100,
               "sharpness-thresh": 0.1, "touchsharpness-thresh": 0.2},
  "test-blur": {"enable": true, "frames-required": 1, "request-filter-retries": 0, "bg-process-target": "normal",
                "bg-process-thresh": 0, "streaming-cache-enable": false, "pretouch-time-limit": 0,
                "sharpness-thresh": 0, "touchsharpness-thresh": 0},
  "enhance-normal": {"enable": true, "request-filter-retries": 1, "bg-process-target": "normal",
                     "bg-process-thresh": 0, "streaming-cache-enable": false, "pretouch-time-limit": 100,
                     "posttouch-time-limit": 300, "sharpness-thresh": 0.4, "touchsharpness-thresh": 0.6,
                     "frames-required-pre": 2, "frames-required-post": 3, "zoom-ondemand-thresh": 2.0},
  "normal-onDemand": {"enable": true, "frames-required": 1, "request-filter-retries": 1,
                      "bg-process-target": "normal", "bg-process-thresh": 0, "streaming-cache-enable": false,
                      "need-preview": false, "vendor-tags": ["org.quorin.ondemand", 3]},
  "slsi-sr": {"enable": true, "frames-required": 4, "request-filter-retries": 1, "bg-process-target": "bg-service",
              "bg-process-thresh": 0, "streaming-cache-enable": false},
  "hdr": {"enable": true, "frames-required": 3, "request-filter-retries": 1, "bg-process-target": "bg-service",
          "bg-process-thresh": 1, "streaming-cache-enable": false, "reuse-frame-enabled": true,
          "frame-ev-default": [-2, 0, 2],
          "frame-ev-auto-lux": [{"lux": 500, "ev": [-2, 0, 2]}, {"lux": 50, "ev": [-1, 0, 1.5]}],
          "frame-ev-auto-bluesky-lux": [{"lux": 1000, "ev": [-3, 0, 1]}],
          "frame-ev-on-lux": [{"lux": 0, "ev": [-2, 0, 2]}],
          "ae-restore-required": true,
          "exp-curve-anchors": {"gains": [0, 2, 8], "exposures": [0, 10000000, 33000000]}},
  "zodarize": {"enable": true, "frames-required": 5, "request-filter-retries": 1, "bg-process-target": "bg-thread",
               "lens-focus-distance": [0.5, 1.0, 2.5], "min-focus-distance": 4.5, "frames-to-request": 6,
               "bg-process-thresh": 1, "streaming-cache-enable": true, "subject-motion-score": 0.3,
               "device-motion-count": 2, "flat-scene-threshold": 0.8, "motion-duration": 500},
  "flash": {"enable": true, "frames-required": 1, "request-filter-retries": 2, "bg-process-target": "normal",
            "bg-process-thresh": 0, "streaming-cache-enable": false},
  "flash-rec": {"enable": true, "frames-required": 2, "request-filter-retries": 2, "bg-process-target": "normal",
                "bg-process-thresh": 0, "streaming-cache-enable": false},
  "lowlight-fusion": {"enable": true, "frames-required": 4, "request-filter-retries": 1,
                      "bg-process-target": "normal", "bg-process-thresh": 0, "streaming-cache-enable": false,
                      "use-reprocess": true, "dual-alt-af-meta": true, "dual-alt-ae-meta": false,
                      "reuse-frame-enabled": false},
  "low-light-frame-stack": {"enable": true, "frames-required": 6, "request-filter-retries": 1,
                            "bg-process-target": "normal", "bg-process-thresh": 0, "streaming-cache-enable": false,
                            "lux-in": 20, "lux-out": 40, "alg-name": "stack", "reuse-frame-enabled": false,
                            "need-edge-nr-applied": true, "need-edge-nr-for-final": false,
                            "ondemand-capture": true, "pre-touch-time-limit": 250000000,
                            "update-request-config": false},
  "pscs-fusion": {"enable": true, "frames-required": 2, "request-filter-retries": 1, "lux-in": 30,
                  "alt-frames-required": 2, "bg-process-target": "normal", "bg-process-thresh": 0,
                  "streaming-cache-enable": false, "use-reprocess": false, "dual-alt-af-meta": false,
                  "dual-alt-ae-meta": true},
  "display-flash": {"enable": true, "frames-required": 1, "request-filter-retries": 1,
                    "bg-process-target": "normal", "bg-process-thresh": 0, "streaming-cache-enable": false,
                    "lux-in": 5, "lux-out": 10, "alg-name": "flash", "reuse-frame-enabled": false,
                    "need-edge-nr-applied": false, "need-edge-nr-for-final": true},
  "super-resolution": {"enable": true, "frames-required": 8, "request-filter-retries": 1,
                       "bg-process-target": "bg-thread", "bg-process-thresh": 2, "streaming-cache-enable": true,
                       "streaming-capture-enable": false, "reuse-frame-enabled": false,
                       "need-edge-nr-applied": false, "need-edge-nr-for-final": true, "use-zsl-crop": true,
                       "base-zoom": 2.0, "streaming-cap-exposure-threshold-ns": 40000000},
  "depth-render": {"enable": true, "frames-required-pri": 1, "frames-required-aux": 1,
                   "extra-frames-required-pri": 1, "extra-frames-required-aux": 0, "request-filter-retries": 1,
                   "use-reprocess": true, "bg-process-target": "normal", "bg-process-thresh": 0,
                   "streaming-cache-enable": false, "reuse-frame-enabled": false},
  "bestshot": {"enable": true, "frames-required": 5, "request-filter-retries": 1, "zoom-ondemand-thresh": 1.5,
               "frames-required-pre": 2, "frames-required-post": 2, "bg-process-target": "normal",
               "bg-process-thresh": 0, "streaming-cache-enable": false},
  "blink-avoidance": {"enable": true, "frames-required-pre": 2, "frames-required-post": 3, "frames-required": 6,
                      "request-filter-retries": 1},
  "zsl-depth-render": {"enable": true, "frames-required-pri": 1, "frames-required-aux": 1,
                       "extra-frames-required-pri": 0, "extra-frames-required-aux": 0,
                       "request-filter-retries": 1, "use-reprocess": false, "bg-process-target": "normal",
                       "bg-process-thresh": 0, "reuse-frame-enabled": false},
  "super-night": {"enable": true, "frames-required": 8, "request-filter-retries": 2, "use-zsl-crop": true,
                  "bg-process-thresh": 1, "exp_boost_ratio": 1.5, "exp_suppress_ratio": 2.0,
                  "extreme_night_thres": 3.0, "max_iso_cap": 6400, "input_frame_postprocess": 1,
                  "streaming-cache-enable": false, "reuse-frame-enabled": false, "ae-restore-required": true,
                  "lux_exp_threshold_range": [1, 5, 10], "lux_exp_threshold_value": [2.0, 1.5, 1.2],
                  "lux_iso_threshold_range": [1, 10], "lux_iso_threshold_value": [1.8, 1.2],
                  "frame-ev-default": [0, 0, 0], "frame-ev-step": [0, 0.25, 0.5, 0.75, 1, 1.25, 1.5, 1.75],
                  "exp-curve-anchors": {"gains": [1, 4], "exposures": [10000000, 66000000]},
                  "bg-process-target": "bg-service"},
  "auto-capture": {"enable": true, "frames-required": 1, "request-filter-retries": 0,
                   "bg-process-target": "normal", "bg-process-thresh": 0, "streaming-cache-enable": false}
})";

// Every member disabled; "bestshot" and "auto-capture" still need all their keys.
inline const std::string kAllDisabled = R"({
  "time-limit": 0, "request-filter-retries": 0, "req-filter-retries-delay-us": 0,
  "cache-wait-retries": 0, "cache-wait-timeout-us": 0, "control-jpeg-encode-crop": false,
  "normal": {"enable": false}, "sf-bokeh": {"enable": false}, "sf-depth": {"enable": false},
  "test-blur": {"enable": false}, "enhance-normal": {"enable": false}, "normal-onDemand": {"enable": false},
  "slsi-sr": {"enable": false}, "hdr": {"enable": false}, "zodarize": {"enable": false},
  "flash": {"enable": false}, "flash-rec": {"enable": false}, "lowlight-fusion": {"enable": false},
  "low-light-frame-stack": {"enable": false}, "pscs-fusion": {"enable": false}, "display-flash": {"enable": false},
  "super-resolution": {"enable": false}, "depth-render": {"enable": false},
  "bestshot": {"enable": false, "frames-required": 5, "request-filter-retries": 1, "zoom-ondemand-thresh": -1,
               "frames-required-pre": 2, "frames-required-post": 2, "bg-process-target": "normal",
               "bg-process-thresh": 0, "streaming-cache-enable": false},
  "blink-avoidance": {"enable": false}, "zsl-depth-render": {"enable": false}, "super-night": {"enable": false},
  "auto-capture": {"enable": false, "frames-required": 1, "request-filter-retries": 0,
                   "bg-process-target": "normal", "bg-process-thresh": 0, "streaming-cache-enable": false}
})";

// The section with one member replaced by the value json (removed when json is null).
inline rapidjson::Document withMember(const std::string& section, const char* member, const char* json) {
    // Built afresh on each call, so a test can change or consume the result while the shared
    // section text stays as it was. The function works at the top level only: member can be a
    // plain setting such as "time-limit" or a whole object such as "hdr", but a key inside "hdr"
    // is out of its reach and needs withoutKey or a full replacement object.
    rapidjson::Document doc;
    // Parse reads the text without modifying it and copies its strings into doc, so the result
    // does not depend on section staying alive. The text must hold a JSON object, because the
    // member calls below are valid only on one.
    doc.Parse(section.c_str());
    // Removal comes first because AddMember does not look for an existing name: without this step
    // the object would hold the name twice, and a lookup would still find the old value. A name
    // that is absent is no error here, so the function can also add a new member. RemoveMember may
    // reorder the remaining members, so callers should find members by name and not by position.
    doc.RemoveMember(member);
    // A null pointer and the text "null" give different results. With nullptr the member stays
    // absent; with "null" it is present and holds a JSON null, which lets a test tell a missing
    // member from one of the wrong type.
    if (json != nullptr) {
        // Parsing into doc itself would replace the whole section, so the new value gets its own
        // Document. It borrows doc's allocator, which places its nodes in the memory that doc
        // owns; value is declared later and therefore destroyed before doc, so the borrowed
        // allocator outlives it.
        rapidjson::Document value(&doc.GetAllocator());
        // Any JSON value is accepted, not just an object: "-1" makes the member a number, "[1, 4]"
        // an array. The text replaces the member completely and is not merged: passing {"enable":
        // true} for "hdr" leaves "hdr" with that single key, even when section is kAllEnabled. A
        // syntax error would be recorded in value, not in doc, so it would not show in the
        // returned document's own error state.
        value.Parse(json);
        // AddMember takes a Value, so the parsed root is deep-copied into one. Using doc's
        // allocator again ties the copy's memory to the document that is returned, not to the
        // local value.
        rapidjson::Value copy(value, doc.GetAllocator());
        // The name is built with the allocator so that its characters are copied; a plain
        // reference to member would dangle if the caller's string ended before the document did.
        // AddMember moves from copy and leaves it null, so copy must not be read after this call.
        doc.AddMember(rapidjson::Value(member, doc.GetAllocator()), copy, doc.GetAllocator());
    }
    // A Document can be moved but not copied. The allocator it owns goes with it, so the nodes
    // added above remain valid for the caller.
    return doc;
}

// The section with one key removed from one member.
inline rapidjson::Document withoutKey(const std::string& section, const char* member, const char* key) {
    // Complements withMember by reaching one level down while leaving the member's other keys in
    // place. For example, kAllEnabled with "hdr" and "frame-ev-default" gives an "hdr" that is
    // still enabled and has its other keys, which isolates the effect of one absent key. Deeper
    // keys, such as "gains" inside "exp-curve-anchors", cannot be removed this way.
    rapidjson::Document doc;
    doc.Parse(section.c_str());
    // The lookup returns a reference, so the removal edits doc in place. The member must exist and
    // be an object: RapidJSON asserts on an unknown name, and also on a scalar such as
    // "time-limit". An unknown key is different: RemoveMember just returns false, which is ignored
    // here, so a misspelled key yields the full section unchanged. The same happens for keys the
    // section never had, such as "frames-required" in the "hdr" of kAllDisabled.
    doc[member].RemoveMember(key);
    return doc;
}

}  // namespace test
}  // namespace kyv
