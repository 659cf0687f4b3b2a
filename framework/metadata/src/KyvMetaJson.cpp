// kyv::gMetaJson and kyv::replaceMarker: the layout text of the metadata-history blob and its count markers.
#include "KyvMetaJson.h"

namespace kyv {

// Every space and line feed is removed before use (also inside the names:
// "Json Header" is stored as JsonHeader), then each count marker is replaced
// by its count. Indentation here is for the reader only.
const char gMetaJson[] = R"json({
  "Json Header": {
    "Version": "1.00.000",
    "Payload": {
      "Base time stamp": {"Name": "time stamp", "Type": "int64_t", "Count": "1"},
      "CSV Header": [
        {
          "CSV": "Accelerometer",
          "Count": "ACCEL_COUNT_MARKER",
          "Header": [
            {"Name": "ts", "Type": "int64_t", "Count": "1"},
            {"Name": "x", "Type": "float", "Count": "1"},
            {"Name": "y", "Type": "float", "Count": "1"},
            {"Name": "z", "Type": "float", "Count": "1"}
          ]
        },
        {
          "CSV": "Magnetic Field",
          "Count": "MAGFIELD_COUNT_MARKER",
          "Header": [
            {"Name": "ts", "Type": "int64_t", "Count": "1"},
            {"Name": "x", "Type": "float", "Count": "1"},
            {"Name": "y", "Type": "float", "Count": "1"},
            {"Name": "z", "Type": "float", "Count": "1"}
          ]
        },
        {
          "CSV": "Gyroscope",
          "Count": "GYRO_COUNT_MARKER",
          "Header": [
            {"Name": "ts", "Type": "int64_t", "Count": "1"},
            {"Name": "x", "Type": "float", "Count": "1"},
            {"Name": "y", "Type": "float", "Count": "1"},
            {"Name": "z", "Type": "float", "Count": "1"}
          ]
        },
        {
          "CSV": "Game Rotation Vector",
          "Count": "GAMEVECT_COUNT_MARKER",
          "Header": [
            {"Name": "ts", "Type": "int64_t", "Count": "1"},
            {"Name": "yaw", "Type": "float", "Count": "1"},
            {"Name": "pitch", "Type": "float", "Count": "1"},
            {"Name": "roll", "Type": "float", "Count": "1"},
            {"Name": "a", "Type": "float", "Count": "1"}
          ]
        },
        {
          "CSV": "Rotation Vector",
          "Count": "ROTVECT_COUNT_MARKER",
          "Header": [
            {"Name": "ts", "Type": "int64_t", "Count": "1"},
            {"Name": "yaw", "Type": "float", "Count": "1"},
            {"Name": "pitch", "Type": "float", "Count": "1"},
            {"Name": "roll", "Type": "float", "Count": "1"},
            {"Name": "a", "Type": "float", "Count": "1"},
            {"Name": "b", "Type": "float", "Count": "1"}
          ]
        },
        {
          "CSV": "Metadata Data",
          "Count": "META_COUNT_MARKER",
          "Header": [
            {"Name": "Timestamp", "Type": "int64_t", "Count": "1"},
            {"Name": "Camera Id", "Type": "string", "Count": "1"},
            {"Name": "Is Face Scene", "Type": "uint16_t", "Count": "1"},
            {"Name": "Class:sceneType", "Type": "uint16_t", "Count": "SCENETYPE_COUNT_MARKER"},
            {"Name": "Class:confidence", "Type": "uint16_t", "Count": "CONFIDENCE_COUNT_MARKER"},
            {"Name": "Class:hits", "Type": "uint16_t", "Count": "HITS_COUNT_MARKER"},
            {"Name": "Class:samples", "Type": "uint16_t", "Count": "SAMPLES_COUNT_MARKER"},
            {"Name": "Derived:zoom_valid", "Type": "uint16_t", "Count": "1"},
            {"Name": "Derived:zoom_ratio", "Type": "float", "Count": "1"},
            {"Name": "Derived:preview_faces_valid", "Type": "uint16_t", "Count": "1"},
            {"Name": "Derived:preview_faces_count", "Type": "uint8_t", "Count": "1"},
            {"Name": "Orientation:azimuth", "Type": "float", "Count": "1"},
            {"Name": "Orientation:pitch", "Type": "float", "Count": "1"},
            {"Name": "Orientation:roll", "Type": "float", "Count": "1"},
            {"Name": "Orientation:camera", "Type": "uint16_t", "Count": "1"},
            {"Name": "Loc:valid", "Type": "uint8_t", "Count": "1"},
            {"Name": "Loc:provider", "Type": "string", "Count": "1"},
            {"Name": "Loc:latitude", "Type": "double", "Count": "1"},
            {"Name": "Loc:longitude", "Type": "double", "Count": "1"},
            {"Name": "Loc:accuracy", "Type": "float", "Count": "1"},
            {"Name": "Loc:altitude", "Type": "double", "Count": "1"},
            {"Name": "Loc:altitudeAcc", "Type": "float", "Count": "1"},
            {"Name": "Loc:speed", "Type": "float", "Count": "1"},
            {"Name": "Loc:speedAcc", "Type": "float", "Count": "1"},
            {"Name": "Loc:bearing", "Type": "float", "Count": "1"},
            {"Name": "Loc:bearingAcc", "Type": "float", "Count": "1"},
            {"Name": "Analy:FEScore", "Type": "int32_t", "Count": "1"},
            {"Name": "Analy:sobelScore", "Type": "float", "Count": "1"},
            {"Name": "Analy:facesScore", "Type": "float", "Count": "1"},
            {"Name": "Analy:bestShotScore", "Type": "float", "Count": "1"},
            {"Name": "Analy:numFacesBlinked", "Type": "int32_t", "Count": "1"},
            {"Name": "Analy:frameMotion:frameScore", "Type": "float", "Count": "1"},
            {"Name": "Analy:frameMotion:frameError", "Type": "float", "Count": "1"},
            {"Name": "Analy:frameMotion:meanMotion", "Type": "float", "Count": "1"},
            {"Name": "Analy:frameMotion:stddevMotion", "Type": "float", "Count": "1"},
            {"Name": "Analy:frameMotion:minMotion", "Type": "float", "Count": "1"},
            {"Name": "Analy:frameMotion:maxMotion", "Type": "float", "Count": "1"},
            {"Name": "Analy:camMotion:Ts", "Type": "int64_t", "Count": "1"},
            {"Name": "Analy:camMotion:FrameId", "Type": "uint64_t", "Count": "1"},
            {"Name": "Analy:camMotion:camMotionMode", "Type": "uint8_t", "Count": "1"},
            {"Name": "Analy:camMotion:noMotionCount", "Type": "uint8_t", "Count": "1"},
            {"Name": "Analy:camMotion:intentMotionCount", "Type": "uint8_t", "Count": "1"},
            {"Name": "Analy:camMotion:unintentMotionCount", "Type": "uint8_t", "Count": "1"},
            {"Name": "Analy:camMotion:anyMotionCount", "Type": "uint8_t", "Count": "1"},
            {"Name": "Analy:blur:detectCoeff", "Type": "float", "Count": "1"},
            {"Name": "Analy:blur:detectSubCoeff", "Type": "float", "Count": "1"},
            {"Name": "Analy:blur:detected", "Type": "uint16_t", "Count": "1"},
            {"Name": "Touch:type", "Type": "int32_t", "Count": "1"},
            {"Name": "Touch:downTs", "Type": "int64_t", "Count": "1"},
            {"Name": "Touch:upTs", "Type": "int64_t", "Count": "1"},
            {"Name": "Touch:duration", "Type": "int64_t", "Count": "1"},
            {"Name": "SwFlash:enable", "Type": "int32_t", "Count": "1"},
            {"Name": "SwFlash:ts", "Type": "int64_t", "Count": "1"},
            {"Name": "Refocus:valid", "Type": "uint16_t", "Count": "1"},
            {"Name": "Refocus:x", "Type": "int32_t", "Count": "1"},
            {"Name": "Refocus:y", "Type": "int32_t", "Count": "1"},
            {"Name": "Refocus:w", "Type": "int32_t", "Count": "1"},
            {"Name": "Refocus:h", "Type": "int32_t", "Count": "1"},
            {"Name": "MlrnGroundTruth", "Type": "string", "Count": "1"},
            {"Name": "Result:abMode", "Type": "uint8_t", "Count": "1"},
            {"Name": "Result:aeLock", "Type": "uint8_t", "Count": "1"},
            {"Name": "Result:aeMode", "Type": "uint8_t", "Count": "1"},
            {"Name": "Result:aeState", "Type": "uint8_t", "Count": "1"},
            {"Name": "Result:afMode", "Type": "uint8_t", "Count": "1"},
            {"Name": "Result:afState", "Type": "uint8_t", "Count": "1"},
            {"Name": "Result:awbLock", "Type": "uint8_t", "Count": "1"},
            {"Name": "Result:awbMode", "Type": "uint8_t", "Count": "1"},
            {"Name": "Result:awbState", "Type": "uint8_t", "Count": "1"},
            {"Name": "Result:edgeMode", "Type": "uint8_t", "Count": "1"},
            {"Name": "Result:flashMode", "Type": "uint8_t", "Count": "1"},
            {"Name": "Result:flashState", "Type": "uint8_t", "Count": "1"},
            {"Name": "Result:lensFocusDistance", "Type": "float", "Count": "1"},
            {"Name": "Result:lensFocusRange", "Type": "float", "Count": "2"},
            {"Name": "Result:lensState", "Type": "uint8_t", "Count": "1"},
            {"Name": "Result:nrMode", "Type": "uint8_t", "Count": "1"},
            {"Name": "Result:expTime", "Type": "int64_t", "Count": "1"},
            {"Name": "Result:frameDuration", "Type": "int64_t", "Count": "1"},
            {"Name": "Result:sensitivity", "Type": "int32_t", "Count": "1"}
          ]
        },
        {
          "CSV": "Metadata Faces",
          "Count": "FACES_COUNT_MARKER",
          "Header": [
            {"Name": "Timestamp", "Type": "int64_t", "Count": "1"},
            {"Name": "id", "Type": "int8_t", "Count": "1"},
            {"Name": "rect", "Type": "int16_t", "Count": "4"},
            {"Name": "score", "Type": "int8_t", "Count": "1"},
            {"Name": "left_eye", "Type": "int16_t", "Count": "2"},
            {"Name": "right_eye", "Type": "int16_t", "Count": "2"},
            {"Name": "mouth", "Type": "int16_t", "Count": "2"},
            {"Name": "smile_degree", "Type": "int8_t", "Count": "1"},
            {"Name": "smile_score", "Type": "int8_t", "Count": "1"},
            {"Name": "blink_detected", "Type": "int8_t", "Count": "1"},
            {"Name": "gaze_angle", "Type": "int8_t", "Count": "1"},
            {"Name": "updown_dir", "Type": "int8_t", "Count": "1"},
            {"Name": "leftright_dir", "Type": "int8_t", "Count": "1"},
            {"Name": "roll_dir", "Type": "int8_t", "Count": "1"},
            {"Name": "left_right_gaze", "Type": "int8_t", "Count": "1"},
            {"Name": "top_bottom_gaze", "Type": "int8_t", "Count": "1"},
            {"Name": "leye_blink", "Type": "int8_t", "Count": "1"},
            {"Name": "reye_blink", "Type": "int8_t", "Count": "1"}
          ]
        }
      ],
      "TEXT Header": [
        {
          "TEXT": "Raw Motion Vectors",
          "Count": "RAW_MOTION_VECTORS_COUNT_MARKER",
          "Header": [
            {"Name": "ts", "Type": "int64_t", "Count": "1"},
            {"Name": "width", "Type": "int16_t", "Count": "1"},
            {"Name": "height", "Type": "int16_t", "Count": "1"},
            {"Name": "numVectors", "Type": "int32_t", "Count": "1"},
            {"Name": "mvWidth", "Type": "int16_t", "Count": "1"},
            {"Name": "mvHeight", "Type": "int16_t", "Count": "1"},
            {"Name": "motionVectors", "Type": "mv_t", "Count": "NUM_RAW_MOTION_VECTORS_COUNT_MARKER"}
          ]
        },
        {
          "TEXT": "Filtered Motion Vectors",
          "Count": "FILTERED_MOTION_VECTORS_COUNT_MARKER",
          "Header": [
            {"Name": "ts", "Type": "int64_t", "Count": "1"},
            {"Name": "width", "Type": "int16_t", "Count": "1"},
            {"Name": "height", "Type": "int16_t", "Count": "1"},
            {"Name": "numVectors", "Type": "int32_t", "Count": "1"},
            {"Name": "mvWidth", "Type": "int16_t", "Count": "1"},
            {"Name": "mvHeight", "Type": "int16_t", "Count": "1"},
            {"Name": "motionVectors", "Type": "mv_t", "Count": "NUM_FILTERED_MOTION_VECTORS_COUNT_MARKER"}
          ]
        }
      ],
      "BIN Header": [
        {
          "BIN": "Frame Dump",
          "Count": "RAW_FRAME_DUMP_MARKER",
          "Header": [
            {"Name": "label", "Type": "string", "Count": "1"},
            {"Name": "ts", "Type": "int64_t", "Count": "1"},
            {"Name": "fId", "Type": "int64_t", "Count": "1"},
            {"Name": "w", "Type": "int32_t", "Count": "1"},
            {"Name": "h", "Type": "int32_t", "Count": "1"},
            {"Name": "format", "Type": "string", "Count": "1"},
            {"Name": "dataSize", "Type": "int32_t", "Count": "1"},
            {"Name": "dataStartMarker", "Type": "string", "Count": "1"},
            {"Name": "dataEndMarker", "Type": "string", "Count": "1"}
          ]
        }
      ]
    }
  }
})json";

// Edits the caller's text in place and replaces the first match only, so one call fills in one
// count. The order of calls matters where one marker is part of another:
// RAW_MOTION_VECTORS_COUNT_MARKER also occurs inside NUM_RAW_MOTION_VECTORS_COUNT_MARKER. The
// first call with the short marker finds the section's own count, which stands earlier in the
// layout. A second such call, made before the long marker is replaced, would match inside it and
// leave "NUM_" in front of the number.
std::string replaceMarker(std::string& text, const std::string& marker, const std::string& value) {
    // An empty marker must be kept out because find reports an empty string as found at position
    // 0. The replace below would then remove nothing and insert the value in front of the opening
    // brace, which would spoil the JSON. With the check, an empty marker leaves the text as it
    // was.
    if (!marker.empty()) {
        // The search is a plain, case-sensitive substring match from the start of the text, with
        // no regard for quotes or word ends. A marker therefore has to be spelled exactly as in
        // the layout, and a new one should not be part of a marker or name that stands before it,
        // or the wrong place is replaced.
        const size_t at = text.find(marker);
        // A marker that does not occur is no error: the text stays unchanged and the caller is not
        // told. The npos test is needed because replace throws std::out_of_range for a position
        // past the end. Only the marker goes, while the quotes around it stay, so a count of 12
        // turns "META_COUNT_MARKER" into "12", still a JSON string. The value is not escaped,
        // which suits the decimal numbers construct() passes. In this example 17 characters become
        // 2, so the layout gets 15 shorter; construct() closes the gap it reserved by the
        // difference.
        if (at != std::string::npos) text.replace(at, marker.size(), value);
    }
    // The result is a separate copy of the whole text, taken after the edit. construct() ignores
    // it and goes on with the string it passed in, so both ways of use see the same content.
    return text;
}

// Gives each caller its own string with the markers still in it. construct() takes the length of
// this text as the size of the gap it leaves for the layout, before any marker is replaced, and
// then edits the string through replaceMarker. The function-local static is built on the first
// call, and C++ makes other threads that arrive meanwhile wait until it is ready, so no lock is
// needed here.
std::string compactMetaJson() {
    // The text never changes: compacted once, copied per blob.
    static const std::string compact = [] {
        // Starts empty and gets only the characters that are kept, so the order of the layout is
        // preserved and gMetaJson itself is never changed.
        std::string text;
        // Walks the array up to the terminating zero that the compiler adds to a string literal.
        // The raw literal opens directly with the brace, so that is the first character kept.
        for (const char* c = gMetaJson; *c != '\0'; ++c) {
            // The test does not look at quotes, so spaces inside names go too: "Is Face Scene"
            // becomes "IsFaceScene", and a reader has to look for the packed form. The markers
            // pass through whole because they are written with underscores; one with a space in it
            // would no longer be found by replaceMarker. Only the space and the line feed are
            // dropped, so a tab used for indentation in gMetaJson would end up in the blob.
            if (*c != ' ' && *c != '\n') text.push_back(*c);
        }
        // Becomes the value of the static string; the lambda runs once, and later calls skip the
        // loop.
        return text;
    }();
    // Returned by value on purpose of use: replaceMarker writes into the string it is given, and a
    // blob's counts must not reach the shared text. If they did, the markers would be gone and the
    // next blob would carry the counts of the one before.
    return compact;
}

}  // namespace kyv
