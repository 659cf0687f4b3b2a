// KyvUtils: status translation, text parsing and the image utilities.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "KyvAdvBuffer.h"
#include "KyvPixelFrameData.h"
#include "KyvRect.h"
#include "KyvSaturatedMath.h"
#include "KyvStatus.h"
#include "StrongPointer.h"

namespace kyv {

// The two 64-bit values that select the byte stream of KyvUtils::encrypt,
// followed by two fields that writers leave 0.
struct KyvSecureDataParams_t {
    uint64_t param0 = 0;
    uint64_t param1 = 0;
    uint64_t reserved0 = 0;
    uint64_t reserved1 = 0;
};

// Axis codes of remapCoordinateSystem (the sensor manager's values).
enum Kyv_sensorAxis_e : int {
    KYV_AXIS_X = 1,
    KYV_AXIS_Y = 2,
    KYV_AXIS_Z = 3,
    KYV_AXIS_MINUS_X = 0x81,
    KYV_AXIS_MINUS_Y = 0x82,
    KYV_AXIS_MINUS_Z = 0x83,
};

// How the active-array coordinates of a capture map into a frame (see
// calcZoomMapping): x' = (x - offsetX) * scaleX, y' = (y - offsetY) * scaleY.
struct Kyv_zoomMapping_t {
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    int32_t width = 0;
    int32_t height = 0;
};

// Image utilities. Every function may be called from any thread; frames and
// planes are borrowed for the length of the call, and a frame written by a
// call must not be written by another thread at the same time.
//
// Rectangles (Kyv_Rect_t) are read by left, top, width and height; right and
// bottom are not read. Frame operations handle NV12, NV21, I420 and Y8 frames
// (Kyv_colorSpace_e). Copies and scaling write the destination in its own
// colour space (chroma reordered or split as needed; a Y8 source gives
// neutral chroma); rotate420 needs both frames in the same one. On 4:2:0
// frames the left and top edges of a source rectangle are moved down to even
// values so that chroma stays aligned. Frames whose chroma is down-sampled
// are restored first.
//
// Bad input (null frame, size below 1, nothing left after clipping) is
// refused with one log line naming the function, and the destination is not
// touched.
class KyvUtils {
public:
    // ---- Statuses and text.

    // Turns a negative errno result of the base library (for example a post
    // result) into a status: 0 -> 0, -ENOMEM -> 1, -EINVAL -> 2, any other
    // failure -> 7.
    static int toKyvStatus(int result);

    // Splits text at any of the separator characters and appends every token
    // that is a whole integer (C notation) in the int range to out; other
    // tokens are skipped. Returns the number of values appended.
    static int parseNumStringToArray(const std::string& text, const char* separators,
                                     std::vector<int>& out);

    // ---- Crop, scale, rotate (frames).

    // Copies rect of source (clipped to the source) into the top-left corner
    // of destination, at most the destination's size. False when nothing is
    // left to copy.
    static bool crop420(const sp<KyvPixelFrameData>& source, const Kyv_Rect_t& rect,
                        const sp<KyvPixelFrameData>& destination);

    // Scales rect of source (clipped to the source) to fill destination
    // (box filter when shrinking, bilinear when enlarging).
    static bool cropScale420(const sp<KyvPixelFrameData>& source, const Kyv_Rect_t& rect,
                             const sp<KyvPixelFrameData>& destination);

    // The whole source scaled to exactly width x height: into destination
    // when one is given (its own size then wins; it is returned), otherwise
    // into a new frame of that size and stride (stride below the width: the
    // width) with the source's colour space, timestamp and frame number.
    // Null on failure.
    static sp<KyvPixelFrameData> scalerHQ420(const sp<KyvPixelFrameData>& source, int32_t width,
                                             int32_t height, int32_t stride,
                                             const sp<KyvPixelFrameData>& destination = nullptr);

    // A smaller copy of in for analysis: halved in both directions as long as
    // the shorter side stays at least 360 (the size rounded down to even, the
    // stride equal to the width), carrying in's timestamp and stamp as frame
    // number. Chroma is planar (I420: a U plane, then a V plane, whatever
    // in's chroma order) unless semiPlanarChroma asks for in's own layout.
    // Returns 0 and sets out; 2 for bad input, 1 when memory is short. A
    // reusable frame of exactly that size, stride and colour space (one the
    // caller alone holds) is written over and becomes out in place of a new one.
    static int downscaleImage(sp<KyvPixelFrameData>& out, const sp<KyvPixelFrameData>& in,
                              int64_t stamp, bool semiPlanarChroma,
                              const sp<KyvPixelFrameData>& reusable = nullptr);

    // Copies in's pixels into copy (made with in's size, stride and colour
    // space) and, in the same pass, writes into out what
    // downscaleImage(out, copy, stamp, false, reusable) writes: a strip of
    // rows is halved while it is still in cache from being copied, instead of
    // being read again from memory. Done only where that downscale is a single
    // exact halving of a semi-planar frame with full chroma; returns 0 then.
    // Otherwise returns -1 and touches neither copy nor out (the caller copies
    // and downscales apart); a failure status when the planes cannot be read.
    // With half given, out's luma is halved once more in the same pass into a
    // frame of out's frame type and colour space, half out's width and height
    // (rounded down) with the stride equal to the width, frame number stamp
    // and timestamp 0; only its luma plane is written, as
    // KyvQuorinFrameMetaData::downScaleLuma2x of out's luma writes it. A
    // reusableHalf of exactly that geometry is written over; half stays null
    // when no frame can be had (out is made all the same).
    static int copyAndDownscaleImage(const sp<KyvPixelFrameData>& copy, const sp<KyvPixelFrameData>& in,
                                     sp<KyvPixelFrameData>& out, int64_t stamp,
                                     const sp<KyvPixelFrameData>& reusable = nullptr,
                                     sp<KyvPixelFrameData>* half = nullptr,
                                     const sp<KyvPixelFrameData>& reusableHalf = nullptr);

    // Scales the largest centred part of in that has out's aspect ratio to
    // out's full size. 0 or a failure status.
    static int downscaleToFitDimensions(const sp<KyvPixelFrameData>& in,
                                        const sp<KyvPixelFrameData>& out);

    // Turns rect of source (clipped) by angle degrees clockwise about the
    // rectangle's centre into destination, centred on the destination;
    // destination pixels with no source behind them become black. Bilinear;
    // a multiple of 90 degrees into a destination of the turned size (or any
    // size whose centre falls on the same pixel grid) moves whole pixels.
    static bool rotate420(const sp<KyvPixelFrameData>& source,
                          const sp<KyvPixelFrameData>& destination, const Kyv_Rect_t& rect,
                          float angle);

    // The largest upright rectangle that holds only picture after the frame
    // full is turned by angle degrees about its centre (as rotate420 does)
    // and that lies inside the turned region of interest roi; with
    // keepAspectRatio it has roi's aspect ratio and roi's (turned) centre,
    // otherwise it is the largest such rectangle by area. Even left, top,
    // width and height; all six fields set. scratch receives the bounding box
    // of the turned roi, clipped to full. An empty rectangle for bad input.
    static Kyv_Rect_t calcRotationCrop(float angle, const Kyv_Rect_t& full, const Kyv_Rect_t& roi,
                                       Kyv_Rect_t& scratch, bool keepAspectRatio);

    // A new frame holding the luma of rect of frame (the whole frame when rect
    // has no size) turned clockwise by degrees (0, 90, 180 or 270), stride
    // equal to its width, colour space Y8. Null for bad input.
    static sp<KyvPixelFrameData> rotateImageY8(const sp<KyvPixelFrameData>& frame,
                                               int32_t degrees, const Kyv_Rect_t& rect);

    // ---- Crop, scale, rotate (planes). 4:2:0 chroma is an interleaved plane
    // (NV12/NV21) of (width + 1) / 2 pairs by (height + 1) / 2 rows; a null
    // chroma on both sides handles luma only.

    static int crop420Planes(const uint8_t* srcY, int32_t srcStrideY, const uint8_t* srcUV,
                             int32_t srcStrideUV, int32_t srcWidth, int32_t srcHeight,
                             const Kyv_Rect_t& rect, uint8_t* dstY, int32_t dstStrideY,
                             uint8_t* dstUV, int32_t dstStrideUV, int32_t dstWidth,
                             int32_t dstHeight);
    static int cropScale420Planes(const uint8_t* srcY, int32_t srcStrideY, const uint8_t* srcUV,
                                  int32_t srcStrideUV, int32_t srcWidth, int32_t srcHeight,
                                  const Kyv_Rect_t& rect, uint8_t* dstY, int32_t dstStrideY,
                                  uint8_t* dstUV, int32_t dstStrideUV, int32_t dstWidth,
                                  int32_t dstHeight);
    static int rotate420Planes(const uint8_t* srcY, int32_t srcStrideY, const uint8_t* srcUV,
                               int32_t srcStrideUV, int32_t srcWidth, int32_t srcHeight,
                               uint8_t* dstY, int32_t dstStrideY, uint8_t* dstUV,
                               int32_t dstStrideUV, int32_t dstWidth, int32_t dstHeight,
                               float angle);

    // Copies width bytes of height rows between planes of different strides.
    static int copy2D(const uint8_t* src, uint8_t* dst, int32_t srcStride, int32_t dstStride,
                      int32_t width, int32_t height);

    // ---- Padding.

    // Fills everything of a luma plane (width x height) outside rect with
    // value.
    static int pixelPadLuma(uint8_t* luma, int32_t stride, int32_t width, int32_t height,
                            const Kyv_Rect_t& rect, uint8_t value);
    // Fills every chroma pair of an interleaved 4:2:0 chroma plane outside
    // rect (given in luma pixels; the pairs that cover any of its pixels stay)
    // with value, low byte first (0x8080: neutral grey). width and height are
    // the luma size.
    static int pixelPadChroma(uint8_t* chroma, int32_t stride, int32_t width, int32_t height,
                              const Kyv_Rect_t& rect, uint16_t value);
    static int pixelPadLuma(const sp<KyvPixelFrameData>& frame, const Kyv_Rect_t& rect,
                            uint8_t value);
    static int pixelPadChroma(const sp<KyvPixelFrameData>& frame, const Kyv_Rect_t& rect,
                              uint16_t value);
    // Extends the picture inside rect over the rest of the frame: every pixel
    // outside takes the value of the nearest pixel inside (luma and chroma).
    static int pixelPadFrame(const sp<KyvPixelFrameData>& frame, const Kyv_Rect_t& rect);

    // ---- Drawing (debug pictures). Colours are three bytes: luma, then the
    // first and the second byte of a chroma pair as the plane stores them.

    // Palette of the debug drawings in NV21 byte order (luma, V, U): 0 red,
    // 1 green, 2 blue, 3 yellow, 4 white, 5 black, 6 cyan, 7 magenta. Other
    // values leave the three bytes as they are.
    static void mapColor(int32_t color, uint8_t& c0, uint8_t& c1, uint8_t& c2);
    // Outline of the box (x, y, boxWidth, boxHeight), lines thickness pixels
    // wide, drawn inwards and clipped to the image.
    static int drawBox_NV21(uint8_t* luma, uint8_t* chroma, int32_t x, int32_t y,
                            int32_t boxWidth, int32_t boxHeight, int32_t thickness, int32_t width,
                            int32_t height, int32_t lumaStride, int32_t chromaStride, uint8_t c0,
                            uint8_t c1, uint8_t c2);
    // Frame of thickness pixels along the image's edges.
    static int drawBorder_NV21(uint8_t* luma, uint8_t* chroma, int32_t thickness, int32_t width,
                               int32_t height, int32_t lumaStride, int32_t chromaStride,
                               uint8_t c0, uint8_t c1, uint8_t c2);

    // ---- Watermark.

    // Stamps the image of watermarkFile (a JPEG; its brightness is the
    // stamp's coverage, white text on black marks white) into frame in
    // place: sized watermarkWidth x watermarkHeight in the picture of
    // pictureRect's size (the JPEG size; scaled to the frame), turned by
    // orientation (0, 90, 180, 270) so that it reads upright in the picture,
    // mirrored when mirror is set, and placed in the picture's bottom-left
    // corner (addWaterMarkRtl: bottom-right), offsetX and offsetY further in
    // from the edges (picture pixels). cameraId and index name the frame in
    // logs. 0, 2 for bad input, 7 when the file cannot be read or decoded.
    static int addWaterMark(const std::string& cameraId, const sp<KyvPixelFrameData>& frame,
                            int32_t index, int32_t orientation, const Kyv_Rect_t& pictureRect,
                            bool mirror, int32_t watermarkWidth, int32_t watermarkHeight,
                            int32_t offsetX, int32_t offsetY, const std::string& watermarkFile);
    static int addWaterMarkRtl(const std::string& cameraId, const sp<KyvPixelFrameData>& frame,
                               int32_t index, int32_t orientation, const Kyv_Rect_t& pictureRect,
                               bool mirror, int32_t watermarkWidth, int32_t watermarkHeight,
                               int32_t offsetX, int32_t offsetY, const std::string& watermarkFile);

    // ---- JPEG.

    // Encodes a frame (4:2:0 straight from its planes; grey when lumaOnly or
    // the frame is Y8) at quality 1..100 into a new buffer of exactly the
    // encoded size. A non-zero timestamp is recorded in a comment segment
    // ("timestamp=<ns>"). True with out and size set; false (out and size
    // untouched) on any failure. Any thread; images of 2 megapixels and more
    // are encoded in horizontal strips on KyvWorkerPool::imagePool() and the
    // calling thread, with a restart marker between strips (one baseline
    // file, as a one-pass encode with that restart interval writes it).
    static bool jpegEncodeToBuffer(const sp<KyvPixelFrameData>& frame, int32_t quality,
                                   int64_t timestamp, sp<KyvAdvBuffer>& out, int32_t& size,
                                   bool lumaOnly);
    // The same from planes into the caller's buffer of dstCapacity bytes
    // (chroma as colorSpace says; ignored for KYV_COLOR_SPACE_Y8). Output
    // that does not fit, in any strip, is a failure (7), never written past
    // dstCapacity. written receives the size.
    static int jpegEncodePlanes(const uint8_t* luma, int32_t lumaStride, const uint8_t* chroma,
                                int32_t chromaStride, uint8_t* dst, size_t dstCapacity,
                                int32_t width, int32_t height, int32_t colorSpace,
                                int32_t quality, int64_t timestamp, size_t& written);
    // Bytes that always hold the JPEG of an image of that size (0 for a bad
    // size).
    static size_t jpegMaxSize(int32_t width, int32_t height, bool lumaOnly);

    // Writes the JPEG (quality 95) of frame to "<directory>/<name>.jpg"
    // (directory null: the dump directory; ".jpg" is not doubled).
    static bool jpegEncodeToFile(const std::string& name, const char* directory,
                                 const sp<KyvPixelFrameData>& frame, int64_t timestamp);
    // One file per non-null frame: name, then "_<index>" when appendIndex,
    // then "_<timestamp>" when appendTimestamp. True when every file was
    // written.
    static bool jpegEncodeToFile(const std::string& name, const char* directory,
                                 const std::vector<sp<KyvPixelFrameData>>& frames,
                                 bool appendIndex, bool appendTimestamp);

    // Cost model of one software JPEG (set from the configuration):
    // overhead + width x height x factor nanoseconds.
    static std::atomic<int64_t> sSwJpegPerImageOverheadNanoSec;
    static std::atomic<int64_t> sSwJpegNanoSecPerPixelFactor;

    // ---- Dumps (callers dump only where a debug switch asks) and files
    // handed over by the host.

    // Directory of dump files: the property "debug.kyv.dump.dir", else
    // "/data/vendor/camera".
    static std::string getDumpDirectory();
    // Writes a frame's planes, packed (width bytes per row; luma, then
    // chroma), to "<dump dir>/<name>_<index>_<w>x<h>.<nv12|nv21|i420|y8>".
    static bool dumpPixelFrameDataToFile(const std::string& name,
                                         const sp<KyvPixelFrameData>& frame, int32_t index);
    // Each non-null frame with its position in the list as index.
    static bool dumpPixelFrameDataToFile(const std::string& name,
                                         const std::vector<sp<KyvPixelFrameData>>& frames);
    // Writes size bytes (or a text) to "<dump dir>/<name>".
    static bool dumpBinaryData(const std::string& name, const void* data, size_t size);
    static bool dumpStringData(const std::string& name, const std::string& text);
    // Writes a frame's planes as stored (stride bytes per row) to
    // "<dump dir>/<name>".
    static bool DumpFrameToFile(const std::string& name, const sp<KyvPixelFrameData>& frame);

    // Writes size bytes to the file at path (created with mode 0600 when
    // missing, replaced otherwise); sync flushes it to storage before
    // returning. 0, 2 for bad input, 7 for an I/O failure.
    static int writeDataToPlaceholder(const std::string& path, const void* data, size_t size,
                                      bool sync);
    // Writes a frame's pixels to the file at path: output type 1 writes the
    // planes as stored (stride x height luma bytes, then the chroma plane),
    // output type 0 writes them packed (width bytes per row). Chroma keeps
    // the frame's byte order. 0, 2, or 7 as above.
    static int writePixelFrameDataToPlaceholderNV21(const std::string& path,
                                                    const sp<KyvPixelFrameData>& frame,
                                                    int32_t outputType);

    // ---- Packed little-endian values (metadata blobs): appends the bytes of
    // value (or of count values) to out and adds their number to byteCount.
    // On a little-endian machine the values' memory is already the packed
    // form: one append of all their bytes.
    template <typename T>
    static void writePacked(std::vector<uint8_t>& out, size_t& byteCount, const T& value) {
        writePacked(out, byteCount, &value, 1);
    }
    template <typename T>
    static void writePacked(std::vector<uint8_t>& out, size_t& byteCount, const T* values,
                            size_t count) {
        static_assert(std::is_arithmetic_v<T>, "packed values are numbers");
        if (count == 0) return;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        for (size_t i = 0; i < count; ++i) {
            uint8_t bytes[sizeof(T)];
            std::memcpy(bytes, &values[i], sizeof(T));
            std::reverse(bytes, bytes + sizeof(T));
            out.insert(out.end(), bytes, bytes + sizeof(T));
        }
#else
        const auto* bytes = reinterpret_cast<const uint8_t*>(values);
        out.insert(out.end(), bytes, bytes + sizeof(T) * count);
#endif
        byteCount += sizeof(T) * count;
    }

    // ---- Obfuscation of stored texts.

    // Scrambles n bytes of source into destination (which may be source):
    // byte i is XORed with byte i % 8 (least significant first) of
    // mix64(param0 ^ mix64(param1 + 0x9E3779B97F4A7C15 * (i / 8 + 1))), in
    // 64-bit wrap-around arithmetic, mix64 being the SplitMix64 finaliser.
    // The same call with the same parameters restores the input. The stream
    // is public: this keeps a text from being read at a glance and protects
    // nothing. 0, or 2 for null pointers or n below 0.
    static int encrypt(const KyvSecureDataParams_t* params, const unsigned char* source,
                       unsigned char* destination, int n);

    // ---- Orientation and sensor math (the sensor manager's definitions;
    // angles in radians; matrices 3 x 3, row-major).

    // R from a rotation vector (x, y, z[, w]): the unit quaternion's matrix;
    // w is derived from x, y, z when count is 3. False (R untouched) for a
    // null pointer or count below 3.
    static bool getRotationMatrixFromVector(float R[9], const float* rotationVector, size_t count);
    // outR: inR expressed in a coordinate system whose device axis X lies
    // along the axis X code and whose device axis Y lies along the Y code
    // (Kyv_sensorAxis_e). False (outR untouched) for invalid or equal axes.
    static bool remapCoordinateSystem(const float inR[9], int X, int Y, float outR[9]);
    // values: azimuth atan2(R[1], R[4]), pitch asin(-R[7]), roll
    // atan2(-R[6], R[8]).
    static void getOrientation(const float R[9], float values[3]);

    // The angle (degrees, clockwise in the picture) that levels a picture
    // captured at orientation (0, 90, 180, 270) while the device reported
    // pitch and roll (degrees, as the sensor queue derives them): the roll
    // relative to the orientation's upright roll (0, 90, +-180, -90). False
    // when the orientation is unknown, the device looks steeply up or down
    // (|pitch| above 60), or the tilt exceeds 45 degrees.
    static bool calcRotationAngle(int32_t orientation, float pitch, float roll, float& angle);
    // The same from an orientation record with pitch and roll members.
    template <typename OrientationT>
    static bool calcRotationAngle(int32_t orientation, const OrientationT& device, float& angle) {
        return calcRotationAngle(orientation, device.pitch, device.roll, angle);
    }

    // How faces in active-array coordinates map into a frame of width x
    // height that shows crop (a region of the active array): the frame shows
    // the centred part of crop with the frame's aspect ratio. False for an
    // empty active array, crop or frame, or a crop outside the active array.
    static bool calcZoomMapping(const Kyv_Rect_t& activeArray, const Kyv_Rect_t& crop,
                                int32_t width, int32_t height, Kyv_zoomMapping_t& mapping);
    // Maps face rectangles (member rect: left, top, right, bottom) and
    // landmarks (left_eye, right_eye, mouth: x, y; -2000 means "not set" and
    // stays) from active-array coordinates into the frame, rounded to whole
    // pixels; rectangles are clipped to the frame and faces left with no area
    // are dropped.
    template <typename FaceT>
    static bool getFacesWithZoom(std::vector<FaceT>& faces, const Kyv_Rect_t& activeArray,
                                 const Kyv_Rect_t& crop, int32_t width, int32_t height) {
        Kyv_zoomMapping_t m;
        if (!calcZoomMapping(activeArray, crop, width, height, m)) return false;
        // Rounded half away from zero; a coordinate the zoom throws beyond
        // int32 is held at its limit (and so at the frame's edge once clipped).
        auto mapX = [&m](int32_t x) { return kyvInt32FromDouble(std::round((x - m.offsetX) * m.scaleX)); };
        auto mapY = [&m](int32_t y) { return kyvInt32FromDouble(std::round((y - m.offsetY) * m.scaleY)); };
        auto mapPoint = [&](int32_t* p) {
            if (p[0] == kLandmarkUnset || p[1] == kLandmarkUnset) return;
            p[0] = mapX(p[0]);
            p[1] = mapY(p[1]);
        };
        std::vector<FaceT> kept;
        kept.reserve(faces.size());
        for (FaceT face : faces) {
            face.rect[0] = std::clamp(mapX(face.rect[0]), 0, m.width);
            face.rect[1] = std::clamp(mapY(face.rect[1]), 0, m.height);
            face.rect[2] = std::clamp(mapX(face.rect[2]), 0, m.width);
            face.rect[3] = std::clamp(mapY(face.rect[3]), 0, m.height);
            if (face.rect[2] <= face.rect[0] || face.rect[3] <= face.rect[1]) continue;
            mapPoint(face.left_eye);
            mapPoint(face.right_eye);
            mapPoint(face.mouth);
            kept.push_back(face);
        }
        faces.swap(kept);
        return true;
    }
    static constexpr int32_t kLandmarkUnset = -2000;
};

}  // namespace kyv
