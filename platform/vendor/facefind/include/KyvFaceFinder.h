// KyvFaceFinder: the project's face finder, frontal faces in a luma plane by a cascade classifier.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KyvRect.h"

namespace kyv {

// Finds frontal faces with OpenCV's LBP cascade classifier on the luma plane,
// downscaled so that its longer side is at most kWorkingSide pixels; the boxes
// come back in the plane's own coordinates (right and bottom exclusive),
// largest first. With the eye cascade loaded as well (loadEyesDefault), it
// also finds the eyes inside a face box (findEyes).
//
// Before its first use the library turns OpenCV's worker pool off; every
// thread that calls find() runs with OpenCV's OpenCL path off. Neither costs
// anything on a phone-sized plane, and both keep OpenCV's helper libraries
// quiet under the sanitizers.
//
// Threads: load*() and find() may be called from any thread; one lock (mLock)
// serialises them on one object. Distinct objects share nothing.
class KyvFaceFinder {
public:
    // Longer side of the plane the classifier runs on.
    static constexpr int32_t kWorkingSide = 640;
    // File name of the frontal-face cascade in OpenCV's data folder.
    static constexpr const char* kCascadeFileName = "lbpcascade_frontalface.xml";
    // Smallest face looked for, in pixels of the working plane.
    static constexpr int32_t kMinFaceSide = 24;
    // File name of the eye cascade in OpenCV's data folder.
    static constexpr const char* kEyeCascadeFileName = "haarcascade_eye.xml";

    KyvFaceFinder();
    ~KyvFaceFinder();
    KyvFaceFinder(const KyvFaceFinder&) = delete;
    KyvFaceFinder& operator=(const KyvFaceFinder&) = delete;

    // Path of the installed frontal-face cascade (OpenCV's data folder found
    // at build time, then the usual install prefixes); empty when none of
    // them holds the file. Any thread.
    static std::string defaultCascadePath();
    // The same for the eye cascade (OpenCV's Haar cascades folder).
    static std::string defaultEyeCascadePath();

    // Loads the cascade from a file. KYV_OK, or KYV_ERR_INVALID for an empty
    // path and KYV_CONFIG_FAILURE for a file that is missing or not a cascade
    // (one log line each); a failed load leaves the object unloaded.
    int32_t loadFile(const std::string& path);
    // Loads the cascade from the bytes of its XML file (copied during the
    // call). Same statuses as loadFile.
    int32_t loadBytes(const uint8_t* data, size_t size);
    // Loads defaultCascadePath(); KYV_LIBRARY_MISSING when it is empty.
    int32_t loadDefault();
    bool isLoaded() const;
    // Loads defaultEyeCascadePath() as the eye cascade, beside the face
    // cascade. KYV_OK; KYV_LIBRARY_MISSING when it is not installed,
    // KYV_CONFIG_FAILURE when the file is not a cascade (the eye cascade is
    // then unloaded).
    int32_t loadEyesDefault();
    bool hasEyes() const;

    // Writes at most maxFaces boxes to faces (cleared first). KYV_OK (also
    // with no face), KYV_NOT_READY before a successful load, KYV_ERR_INVALID
    // for a null plane or list, a size below 1, a stride below the width or
    // maxFaces below 1.
    int32_t find(const uint8_t* luma, int32_t stride, int32_t width, int32_t height, int32_t maxFaces,
                 std::vector<Kyv_Rect_t>* faces);
    // Writes to eyes (cleared first) at most two eye boxes found in the upper
    // part of face, in the plane's coordinates, ordered left to right in the
    // picture. The face region is searched kWorkingSide / 4 pixels wide.
    // KYV_OK (also with no eye), KYV_NOT_READY before loadEyesDefault
    // succeeded, KYV_ERR_INVALID for bad plane arguments as find or a face
    // box not inside the plane with a side below 8.
    int32_t findEyes(const uint8_t* luma, int32_t stride, int32_t width, int32_t height, const Kyv_Rect_t& face,
                     std::vector<Kyv_Rect_t>* eyes);

private:
    struct Impl;
    mutable std::mutex mLock;
    std::unique_ptr<Impl> mImpl;  // guarded by mLock
    std::unique_ptr<Impl> mEyes;  // guarded by mLock
};

}  // namespace kyv
