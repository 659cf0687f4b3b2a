// Indices of the per-algorithm debug flags ("debug.kyv.logad") that several sources of a plug-in log under.
#pragma once

namespace kyv {

// KYV_LOGAD(index, ...) writes its line only while gKyvAlgorithmDebugFlags[index]
// is set. A plug-in whose sources share a flag takes its index from here, so
// that one name holds it for all of them.
constexpr int KYV_LOGAD_BARCODE = 2;               // barcode reader
constexpr int KYV_LOGAD_OFFLINE_FACE_DETECT = 7;   // offline face detection
constexpr int KYV_LOGAD_FLASH_EYES = 8;            // red-eye detection and correction
constexpr int KYV_LOGAD_DEPTH_MAP = 9;             // depth maps and their parameters
constexpr int KYV_LOGAD_SCENE_DETECT = 12;         // AI scene detectors
constexpr int KYV_LOGAD_ZODARIZE = 18;             // focus-bracket stacking
constexpr int KYV_LOGAD_MOTION = 19;               // device and subject motion scores
constexpr int KYV_LOGAD_BEST_SHOT_VIDEO = 20;      // best-shot video
constexpr int KYV_LOGAD_REFOCUS_IMAGE = 24;        // refocus of a captured image
constexpr int KYV_LOGAD_REFOCUS_PREVIEW = 25;      // refocus of the preview
constexpr int KYV_LOGAD_FRAMING = 28;              // composition and rule of thirds

}  // namespace kyv
