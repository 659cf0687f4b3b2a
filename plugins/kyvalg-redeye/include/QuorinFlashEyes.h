// QuorinFlashEyes: the flash-eye engine: finds the pupils of every face in a flash frame and replaces red (and bright white) pupils.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "KyvAlgExport.h"
#include "Kyv_FlashEyeCorrection_Config_t.h"
#include "Kyv_frameFaces_t.h"
#include "Kyv_point2D.h"

namespace kyv {

// Works on one output frame (luma plane, interleaved 4:2:0 chroma) that the
// wrapper filled with a copy of the input, and edits it in place:
// roiSelectAndConvertTo444 takes the region around every face's eyes into
// planar 4:4:4 (the luma stays in the frame), process finds and replaces the
// pupils of each face in copies of its two eye squares and writes a face's
// squares back only when the face is accepted, convertColorsToSPu8 writes the
// region's chroma back. Every index into the frame, the region and the
// squares is kept inside its buffer.
//
// One thread at a time (the wrapper's). The faces and buffer records are the
// caller's and must outlive the engine's calls.
class KYV_ALG_EXPORT QuorinFlashEyes {
public:
    // The frame the engine edits. crFirst: the first byte of each chroma pair
    // is Cr (NV21); false for NV12 frames, whose pairs start with Cb.
    struct ZSLBuffers_t {
        int32_t width = 0;
        int32_t height = 0;
        int32_t stride = 0;
        uint8_t* luma = nullptr;
        uint8_t* chroma = nullptr;
        bool crFirst = true;
    };

    // One blob of an eye square (eye-square coordinates).
    struct roiData_t {
        int32_t centerX = 0;
        int32_t centerY = 0;
        int32_t size = 0;
        int32_t index = -1;  // position in its list; -1: none
        int32_t label = 0;   // its value in the label image
        int32_t maxX = 0;
        int32_t maxY = 0;
        int32_t minX = 0;
        int32_t minY = 0;
        float meanLuma = 0.0f;
        float meanCr = 0.0f;
        float roundness = 0.0f;
    };

    using BlobList = std::vector<std::vector<Kyv_point2D>>;

    // Copies of one eye square, each side x side bytes with stride side:
    // luma, thresholded luma, Cr, Cb, the white label mask and the red mask.
    struct EyeSquare_t {
        int32_t side = 0;
        int32_t row = 0;     // region coordinates of the top-left corner
        int32_t column = 0;
        uint8_t* luma = nullptr;
        uint8_t* thresholded = nullptr;
        uint8_t* cr = nullptr;
        uint8_t* cb = nullptr;
        uint8_t* white = nullptr;
        uint8_t* red = nullptr;
    };

    // The luma thresholds of one eye square.
    struct Thresholds_t {
        int32_t threshold = 0;  // raw high clamped into [min, max] detect threshold
        int32_t rawHigh = 0;
        int32_t lowLimit = 0;
        int32_t cut = 0;        // the threshold white pixels must exceed
    };

    static constexpr const char* kVersion = "QuorinFlashEye: ver 01.00.00";
    // Run results of process.
    static constexpr int32_t kCorrected = 0;
    static constexpr int32_t kNotAllocated = 1;
    static constexpr int32_t kNothingCorrected = 2;

    // Every pointer empty (a default engine only offers its operations).
    QuorinFlashEyes();
    QuorinFlashEyes(std::shared_ptr<const Kyv_FlashEyeCorrection_Config_t> config, Kyv_frameFaces_t* faces,
                    ZSLBuffers_t* buffers);
    ~QuorinFlashEyes();
    QuorinFlashEyes(const QuorinFlashEyes&) = delete;
    QuorinFlashEyes& operator=(const QuorinFlashEyes&) = delete;

    // Clears every pointer (as the default constructor).
    void init();
    static const char* getVersion() { return kVersion; }

    // 0, or 1 when the region planes cannot be allocated.
    int32_t roiSelectAndConvertTo444();
    // Writes the region's planes back into the frame at the region origin.
    void convertColorsToSPu8();
    // The per-face loop: 0 when a face was corrected, 2 when none was, 1 when
    // a working buffer could not be had or an eye square has side 0.
    int32_t process();

    // The region, in frame pixels (after roiSelectAndConvertTo444).
    int32_t getRegionLeft() const { return mRegionLeft; }
    int32_t getRegionTop() const { return mRegionTop; }
    int32_t getRegionWidth() const { return mRegionWidth; }
    int32_t getRegionHeight() const { return mRegionHeight; }

    // ---- Operations of one face, on the current eye distance, orientation
    // and bright-eye mode.
    void setEyeDistance(int32_t distance) { mEyeDistance = distance; }
    int32_t getEyeDistance() const { return mEyeDistance; }
    void setFaceOrientation(int32_t degrees) { mFaceOrientation = degrees; }
    void setBrightEyeMode(bool bright) { mBrightEyeMode = bright; }
    bool getBrightEyeMode() const { return mBrightEyeMode; }
    // The size limits of the blobs of a face of that eye distance.
    struct BlobLimits_t {
        int32_t q = 0;        // eye distance / 60
        int32_t minSize = 0;  // of a white blob
        int32_t maxSize = 0;
        int32_t area = 0;     // largest red blob (a pupil's area)
    };
    static BlobLimits_t blobLimits(int32_t eyeDistance);
    // The eye-square side of a face of that eye distance and width.
    int32_t eyeSquareSide(int32_t eyeDistance, int32_t faceWidth) const;

    // The thresholds of a side x side luma square; histogram: 64 entries of
    // scratch. Without histogram: minDetectThreshold and low limit 70.
    Thresholds_t calculateLumaThreshold(const uint8_t* luma, int32_t side, int32_t* histogram) const;
    // dst = src where src > threshold, else 0; the number kept.
    static int32_t threshold2val(const uint8_t* src, uint8_t* dst, int32_t count, int32_t threshold);
    // dst = value where src > threshold, else 0.
    static void threshold2bin(const uint8_t* src, uint8_t* dst, int32_t count, int32_t threshold, uint8_t value);
    // Labels the 8-connected components of the pixels equal to 1 in mask
    // (labels from 2, at most 254 components); components below minSize are
    // erased. Each kept component's points go to blobs, its label to mask and
    // labels. The number of blobs.
    static int32_t FindBlobs(uint8_t* mask, uint8_t* labels, int32_t width, int32_t height, BlobList& blobs,
                             int32_t minSize);
    // Appends the blobs that pass the size, aspect, roundness and centre
    // tests to candidates; the number appended.
    int32_t SelectBlobCandidates(const BlobList& blobs, std::vector<roiData_t>& candidates,
                                 const uint8_t* thresholded, const uint8_t* labels, int32_t width, int32_t height,
                                 int32_t minSize, int32_t maxSize, const uint8_t* cr) const;
    // The cheapest left/right pair (first on ties) into the selected
    // records; both indexes -1 when none qualifies.
    void SelectBlobPair(const std::vector<roiData_t>& left, const std::vector<roiData_t>& right);
    const roiData_t& getSelectedLeft() const { return *mSelectedLeft; }
    const roiData_t& getSelectedRight() const { return *mSelectedRight; }
    // mask = 1 where a pixel of the square is red (normal or bright-eye
    // test); the number of red pixels.
    int32_t detectRed(const EyeSquare_t& square, int32_t offset, uint8_t* mask) const;
    // 3 x 3 maximum, and maximum over the 5 x 5 square without its corners;
    // the border the kernel does not cover is 0.
    static void dilate3x3(const uint8_t* src, uint8_t* dst, int32_t side);
    static void dilate5C(const uint8_t* src, uint8_t* dst, int32_t side);
    // The roundest fitting red blob around white into red; false when none.
    bool SelectBlobRed(BlobList& redBlobs, roiData_t& red, int32_t area, const roiData_t& white, uint8_t* redMask,
                       int32_t side) const;
    // Pixels with Cb over minCBDetectionBLUE, Cb - Cr over minDeltaCBCRBLUE
    // and luma below lumaLimit.
    int32_t detectBlue(const EyeSquare_t& square, int32_t count, int32_t lumaLimit) const;
    static bool compareMean(const roiData_t& a, const roiData_t& b) { return a.meanLuma < b.meanLuma; }
    // Copies a rows x width block at (row, column) of a plane into a packed
    // buffer, and back.
    static void copy2Droi(const uint8_t* plane, uint8_t* buffer, int32_t stride, int32_t row, int32_t column,
                          int32_t rows, int32_t width);
    static void copy2DfromRoi(uint8_t* plane, const uint8_t* buffer, int32_t stride, int32_t row, int32_t column,
                              int32_t rows, int32_t width);

    // ---- Correction of one eye square.
    // Replaces the red blob by a dark pupil fading into the surrounding samples.
    void ProcessForReplacementRed(EyeSquare_t& square, const roiData_t& red, const roiData_t& white) const;
    // After the red replacement: the pixels of redMask (detectRed on the
    // replaced square) within the iris about the replaced pupil (radius the
    // larger of the red radius + 2 and eye distance / 10) lose their red:
    // grey chroma, luma halfway to the pupil's. Returns how many.
    int32_t clearRedRing(EyeSquare_t& square, const uint8_t* redMask, const roiData_t& red,
                         const roiData_t& white) const;
    // The white (catch-light or bright-pupil) handling of one eye; 1 when
    // corrected, else 0.
    int32_t ProcessForReplacementWhite(EyeSquare_t& square, const roiData_t& white, int32_t lowLimit, bool valid,
                                       int32_t q, int32_t redFound, int32_t commonRadius, int32_t searchRadius) const;

private:
    // Bins of the luma histograms of an eye square.
    static constexpr int32_t kHistogramBins = 64;

    struct Buffer {
        void operator()(uint8_t* data) const;
    };
    using Plane = std::unique_ptr<uint8_t, Buffer>;
    static Plane allocate(size_t size);

    // Detection and correction of face index; false ends the run (result 1).
    bool processFace(int32_t index, EyeSquare_t (&squares)[2], int32_t* histogram, uint8_t* labels,
                     int32_t& corrected);

    std::shared_ptr<const Kyv_FlashEyeCorrection_Config_t> mConfig;
    Kyv_frameFaces_t* mFaces = nullptr;
    ZSLBuffers_t* mBuffers = nullptr;
    std::unique_ptr<roiData_t> mSelectedLeft;
    std::unique_ptr<roiData_t> mSelectedRight;
    int32_t mImageWidth = 0;
    int32_t mImageHeight = 0;
    int32_t mRegionWidth = 0;
    int32_t mRegionHeight = 0;
    int32_t mStride = 0;
    int32_t mRegionTop = 0;
    int32_t mRegionLeft = 0;
    uint8_t* mRegionLuma = nullptr;  // inside the frame's luma plane
    Plane mRegionCr;
    Plane mRegionCb;
    bool mBrightEyeMode = false;
    int32_t mEyeDistance = 0;
    int32_t mFaceOrientation = 0;
    std::vector<roiData_t> mRightCandidates;
    std::vector<roiData_t> mLeftCandidates;
};

}  // namespace kyv
