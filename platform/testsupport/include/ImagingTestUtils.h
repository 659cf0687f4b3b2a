// ImagingTestUtils: guarded buffers, test charts, frame helpers and a JPEG decoder shared by the imaging tests.
#pragma once

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <turbojpeg.h>

#include "KyvPixelFrameData.h"

namespace kyv::imaging_test {

// size bytes whose last byte is the last byte before an inaccessible page, so
// that a read or write past the end faults at once.
class GuardedBuffer {
public:
    explicit GuardedBuffer(size_t size) : mSize(size) {
        const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        const size_t dataPages = (size + page - 1) / page;
        mMapBytes = (dataPages + 1) * page;
        void* map = ::mmap(nullptr, mMapBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                           -1, 0);
        if (map == MAP_FAILED) std::abort();
        mMap = static_cast<uint8_t*>(map);
        ::mprotect(mMap + dataPages * page, page, PROT_NONE);
        mData = mMap + dataPages * page - size;
    }
    ~GuardedBuffer() { ::munmap(mMap, mMapBytes); }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    uint8_t* data() const { return mData; }
    size_t size() const { return mSize; }

private:
    uint8_t* mMap = nullptr;
    size_t mMapBytes = 0;
    uint8_t* mData = nullptr;
    size_t mSize = 0;
};

// Bytes of a plane of height rows of rowBytes, rows stride apart, with no
// padding after the last row.
inline size_t planeSpan(int stride, int rowBytes, int rows) {
    return static_cast<size_t>(stride) * (rows - 1) + rowBytes;
}

// Deterministic pseudo-random bytes.
inline void fillRandom(uint8_t* p, size_t n, uint32_t seed) {
    uint32_t s = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        p[i] = static_cast<uint8_t>(s >> 7);
    }
}

// Smooth chart values: a gradient with a slow wave, different along x and y
// so that a wrong turn or mirror shows.
inline uint8_t chartLuma(int x, int y, int width, int height) {
    const double v = 30.0 + 150.0 * x / width + 50.0 * y / height +
                     12.0 * std::sin(6.2831853 * (2.0 * x / width + 1.0 * y / height));
    return static_cast<uint8_t>(v);
}
inline uint8_t chartU(int cx, int cy, int cw, int ch) {
    return static_cast<uint8_t>(90 + 70 * cx / cw + 10 * cy / ch);
}
inline uint8_t chartV(int cx, int cy, int cw, int ch) {
    return static_cast<uint8_t>(160 - 60 * cy / ch + 5 * cx / cw);
}

// A new internal frame; null on failure.
inline sp<KyvPixelFrameData> makeFrame(int32_t colorSpace, int32_t width, int32_t height,
                                       int32_t stride = 0) {
    return KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, 0, colorSpace, 0, width, height,
                                             stride > 0 ? stride : width);
}

inline uint8_t* lumaOf(const sp<KyvPixelFrameData>& f) { return f->getLumaBuffer()->getData(); }
inline uint8_t* chromaOf(const sp<KyvPixelFrameData>& f) { return f->getChromaBuffer()->getData(); }

// Fills a 4:2:0 frame (NV12, NV21 or I420) with the chart; chroma U and V
// values follow the chart whatever the byte order.
inline void fillChart(const sp<KyvPixelFrameData>& f) {
    const int w = f->getWidth();
    const int h = f->getHeight();
    const int s = f->getStride();
    uint8_t* y = lumaOf(f);
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) y[static_cast<size_t>(r) * s + c] = chartLuma(c, r, w, h);
    }
    if (f->getColorSpace() == KYV_COLOR_SPACE_Y8) return;
    const int cw = (w + 1) / 2;
    const int ch = (h + 1) / 2;
    uint8_t* c = chromaOf(f);
    for (int r = 0; r < ch; ++r) {
        for (int k = 0; k < cw; ++k) {
            const uint8_t u = chartU(k, r, cw, ch);
            const uint8_t v = chartV(k, r, cw, ch);
            switch (f->getColorSpace()) {
                case KYV_COLOR_SPACE_NV12:
                    c[static_cast<size_t>(r) * s + 2 * k] = u;
                    c[static_cast<size_t>(r) * s + 2 * k + 1] = v;
                    break;
                case KYV_COLOR_SPACE_NV21:
                    c[static_cast<size_t>(r) * s + 2 * k] = v;
                    c[static_cast<size_t>(r) * s + 2 * k + 1] = u;
                    break;
                default: {
                    const size_t half = static_cast<size_t>(s / 2);
                    c[r * half + k] = u;
                    c[half * ch + r * half + k] = v;
                    break;
                }
            }
        }
    }
}

// U and V of chroma sample (k, r) of a 4:2:0 frame.
inline void chromaAt(const sp<KyvPixelFrameData>& f, int k, int r, uint8_t& u, uint8_t& v) {
    const size_t s = static_cast<size_t>(f->getStride());
    const uint8_t* c = chromaOf(f);
    switch (f->getColorSpace()) {
        case KYV_COLOR_SPACE_NV12: u = c[r * s + 2 * k]; v = c[r * s + 2 * k + 1]; break;
        case KYV_COLOR_SPACE_NV21: v = c[r * s + 2 * k]; u = c[r * s + 2 * k + 1]; break;
        default: {
            const size_t half = s / 2;
            const size_t ch = static_cast<size_t>((f->getHeight() + 1) / 2);
            u = c[r * half + k];
            v = c[half * ch + r * half + k];
            break;
        }
    }
}

inline uint8_t lumaAt(const sp<KyvPixelFrameData>& f, int x, int y) {
    return lumaOf(f)[static_cast<size_t>(y) * f->getStride() + x];
}

// A decoded JPEG: its planes (chroma empty for grey) and subsampling.
struct Decoded {
    int width = 0;
    int height = 0;
    int subsamp = -1;
    std::vector<uint8_t> y, u, v;
};

inline bool decode(const uint8_t* jpeg, size_t size, Decoded& out) {
    tjhandle h = tjInitDecompress();
    int colorspace = 0;
    bool ok = tjDecompressHeader3(h, jpeg, size, &out.width, &out.height, &out.subsamp, &colorspace) == 0;
    if (ok) {
        // The decoder writes planes of the library's padded plane sizes;
        // luma rows are kept out.width apart only when no padding is needed.
        const int pw = tjPlaneWidth(0, out.width, out.subsamp);
        const int ph = tjPlaneHeight(0, out.height, out.subsamp);
        const int cw = (out.width + 1) / 2, ch = (out.height + 1) / 2;
        out.y.resize(static_cast<size_t>(pw) * ph);
        unsigned char* planes[3] = {out.y.data(), nullptr, nullptr};
        int strides[3] = {pw, 0, 0};
        if (out.subsamp != TJSAMP_GRAY) {
            out.u.resize(static_cast<size_t>(cw) * ch);
            out.v.resize(static_cast<size_t>(cw) * ch);
            planes[1] = out.u.data();
            planes[2] = out.v.data();
            strides[1] = strides[2] = cw;
        }
        ok = tjDecompressToYUVPlanes(h, jpeg, size, planes, out.width, strides, out.height, 0) == 0;
    }
    tjDestroy(h);
    return ok;
}

// A directory for files of this test run (created when missing; its parent
// exists).
inline std::string testDirectory() {
    const char* base = std::getenv("KYV_TEST_TMPDIR");
    std::string dir = base != nullptr ? base : "/tmp/kyv-imaging-tests";
    ::mkdir(dir.c_str(), 0700);
    return dir;
}

inline std::vector<uint8_t> readFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return bytes;
    uint8_t buf[65536];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    return bytes;
}

}  // namespace kyv::imaging_test
