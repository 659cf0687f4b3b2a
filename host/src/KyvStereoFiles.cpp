// KyvStereoFiles: PNG through libpng, .npz through zlib, .npy header parsing.
#include "KyvStereoFiles.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <iterator>

#include <png.h>
#include <zlib.h>

#include "KyvRegularFile.h"

// Loads the files of a stereo pair into memory: PNG pictures as 8-bit BGRA pixels and float arrays
// from .npz archives. Both readers first pull the whole file in through readAll, which bounds its
// size. For an archive, readNpzFloat2D unpacks the first member and hands it to parseNpyFloat2D,
// which can also be called directly on bytes in memory. Failures return false, and the output
// arguments are written only once the checks have passed.
#define LOG_TAG "KyvStereoFiles"
#include "KyvLog.h"

namespace kyv::stereo_files {

namespace {

constexpr int32_t kMaxSide = 16384;
// Not implied by kMaxSide: 16384 x 16384 would be four times this limit of 67108864 values, which
// take 256 MiB as floats.
constexpr size_t kMaxValues = size_t{64} << 20;
constexpr size_t kMaxFileBytes = size_t{512} << 20;

// Assembled byte by byte, so neither alignment nor the byte order of the machine matters.
uint32_t le16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8); }
uint32_t le32(const uint8_t* p) { return le16(p) | (le16(p + 2) << 16); }

// Only a regular file (opened without waiting) of 1 .. kMaxFileBytes bytes.
bool readAll(const std::string& path, std::vector<uint8_t>& bytes) {
    KyvRegularFile file;
    if (KyvRegularFile::open(path, file) != KyvRegularFile::KYV_FILE_OK) return false;
    // The sign is tested before the cast, which would turn a negative size into a huge one.
    if (file.size() <= 0 || static_cast<uint64_t>(file.size()) > kMaxFileBytes) return false;
    bytes.resize(static_cast<size_t>(file.size()));
    return file.readAt(0, bytes.data(), bytes.size());
}

// The integer after "key" in an .npy header dictionary ("'shape': (500, 741)").
bool shapeOf(const std::string& header, int64_t& rows, int64_t& columns) {
    // For "'shape': (500, 741)" the text between the brackets is split at the first comma into 500
    // and 741. A one-dimensional "(500,)" leaves nothing after the comma and is refused.
    const size_t at = header.find("'shape':");
    if (at == std::string::npos) return false;
    const size_t open = header.find('(', at);
    const size_t close = header.find(')', at);
    if (open == std::string::npos || close == std::string::npos || close < open) return false;
    const std::string inner = header.substr(open + 1, close - open - 1);
    const size_t comma = inner.find(',');
    if (comma == std::string::npos) return false;
    // from_chars does not skip blanks, hence the search for the first other character. Zero,
    // negative and overflowing numbers are refused.
    auto number = [](std::string s, int64_t& out) {
        size_t b = s.find_first_not_of(' ');
        if (b == std::string::npos) return false;
        const char* p = s.c_str() + b;
        const auto r = std::from_chars(p, s.c_str() + s.size(), out);
        return r.ec == std::errc() && out > 0;
    };
    return number(inner.substr(0, comma), rows) && number(inner.substr(comma + 1), columns);
}

}  // namespace

bool readPng(const std::string& path, std::vector<uint8_t>& argb, int32_t& width, int32_t& height) {
    // Read through the bounded reader, so that no FIFO is waited on; the
    // bytes live until the picture is decoded.
    std::vector<uint8_t> file;
    if (!readAll(path, file)) {
        KYV_LOGE("%s: cannot read %s: %s", __func__, path.c_str(), "not a regular file of the allowed size");
        return false;
    }
    png_image image;
    // libpng expects a cleared structure with the version filled in before the first call.
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, file.data(), file.size()) == 0) {
        KYV_LOGE("%s: cannot read %s: %s", __func__, path.c_str(), image.message);
        return false;
    }
    if (image.width < 1 || image.height < 1 || image.width > kMaxSide || image.height > kMaxSide) {
        KYV_LOGE("%s: %s is %ux%u", __func__, path.c_str(), image.width, image.height);
        // The header was read successfully, so libpng still holds decoder state that has to be
        // released on this early return.
        png_image_free(&image);
        return false;
    }
    // Must be set before PNG_IMAGE_SIZE, which computes the buffer size from it. The bytes are
    // blue, green, red, alpha, which a little-endian 32-bit read sees as ARGB.
    image.format = PNG_FORMAT_BGRA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
        KYV_LOGE("%s: cannot decode %s: %s", __func__, path.c_str(), image.message);
        png_image_free(&image);
        return false;
    }
    width = static_cast<int32_t>(image.width);
    height = static_cast<int32_t>(image.height);
    // Swapped in only after a successful decode, so a failed call leaves the caller's pixels and
    // sizes alone.
    argb.swap(pixels);
    return true;
}

bool parseNpyFloat2D(const std::vector<uint8_t>& npy, std::vector<float>& values, int32_t& rows,
                     int32_t& columns) {
    static const uint8_t kMagic[6] = {0x93, 'N', 'U', 'M', 'P', 'Y'};
    // Ten bytes cover the magic, the two version bytes and the 16-bit header length of version 1;
    // the later versions have a 32-bit length and need twelve.
    if (npy.size() < 10 || std::memcmp(npy.data(), kMagic, 6) != 0) {
        KYV_LOGE("%s: not an .npy array", __func__);
        return false;
    }
    const uint8_t major = npy[6];
    size_t headerLength = 0;
    size_t headerStart = 0;
    if (major == 1) {
        headerLength = le16(npy.data() + 8);
        headerStart = 10;
    } else if ((major == 2 || major == 3) && npy.size() >= 12) {
        headerLength = le32(npy.data() + 8);
        headerStart = 12;
    } else {
        KYV_LOGE("%s: .npy version %u", __func__, major);
        return false;
    }
    // The subtraction cannot wrap, because the size was checked against headerStart in each branch
    // above.
    if (headerLength > npy.size() - headerStart) {
        KYV_LOGE("%s: .npy header runs past the end", __func__);
        return false;
    }
    const std::string header(reinterpret_cast<const char*>(npy.data() + headerStart), headerLength);
    int64_t r = 0, c = 0;
    // The dictionary is matched as text, including the blank after each colon. The sides are
    // tested before r * c is formed, so the product stays within 2^28.
    if (header.find("'descr': '<f4'") == std::string::npos ||
        header.find("'fortran_order': False") == std::string::npos || !shapeOf(header, r, c) ||
        r > kMaxSide || c > kMaxSide || static_cast<size_t>(r * c) > kMaxValues) {
        KYV_LOGE("%s: not a 2-D little-endian float32 array: %s", __func__, header.c_str());
        return false;
    }
    const size_t count = static_cast<size_t>(r * c);
    const size_t dataStart = headerStart + headerLength;
    // Dividing the stored bytes avoids multiplying the count. A 500 x 741 array needs 370500
    // values, 1482000 bytes; extra bytes at the end are accepted.
    if ((npy.size() - dataStart) / sizeof(float) < count) {
        KYV_LOGE("%s: %zu values announced, fewer stored", __func__, count);
        return false;
    }
    values.resize(count);
    for (size_t i = 0; i < count; ++i) {
        // The value is rebuilt as an integer and its bits copied, since the data may start at an
        // address not aligned for float.
        const uint32_t bits = le32(npy.data() + dataStart + 4 * i);
        std::memcpy(&values[i], &bits, sizeof(float));
    }
    rows = static_cast<int32_t>(r);
    columns = static_cast<int32_t>(c);
    return true;
}

bool readNpzFloat2D(const std::string& path, std::vector<float>& values, int32_t& rows,
                    int32_t& columns) {
    std::vector<uint8_t> zip;
    if (!readAll(path, zip)) {
        KYV_LOGE("%s: cannot read %s", __func__, path.c_str());
        return false;
    }
    // The end-of-central-directory record, then the first central entry.
    size_t eocd = std::string::npos;
    if (zip.size() >= 22) {
        // The record is 22 bytes plus a comment of up to 65535, so it starts within the last 65557
        // bytes. The search runs backwards from the last possible start.
        const size_t lowest = zip.size() > 65557 ? zip.size() - 65557 : 0;
        for (size_t i = zip.size() - 21; i-- > lowest;) {
            if (le32(zip.data() + i) == 0x06054b50u) {
                eocd = i;
                break;
            }
        }
    }
    if (eocd == std::string::npos) {
        KYV_LOGE("%s: %s is not a zip archive", __func__, path.c_str());
        return false;
    }
    const size_t central = le32(zip.data() + eocd + 16);
    if (central > zip.size() - 46 || le32(zip.data() + central) != 0x02014b50u) {
        KYV_LOGE("%s: %s: damaged central directory", __func__, path.c_str());
        return false;
    }
    // Method and sizes come from the central entry, because a local header may leave its sizes at
    // zero when they follow the data.
    const uint32_t method = le16(zip.data() + central + 10);
    const size_t packed = le32(zip.data() + central + 20);
    const size_t unpacked = le32(zip.data() + central + 24);
    const size_t local = le32(zip.data() + central + 42);
    if (local > zip.size() - 30 || le32(zip.data() + local) != 0x04034b50u) {
        KYV_LOGE("%s: %s: damaged member header", __func__, path.c_str());
        return false;
    }
    // The name and extra lengths are read from the local header, whose extra field may differ in
    // length from the central one.
    const size_t dataStart = local + 30 + le16(zip.data() + local + 26) + le16(zip.data() + local + 28);
    // packed is compared with what remains, so no sum can overflow. The 4096 bytes leave room for
    // the .npy header in front of the values.
    if (dataStart > zip.size() || packed > zip.size() - dataStart ||
        unpacked > kMaxValues * sizeof(float) + 4096) {
        KYV_LOGE("%s: %s: member runs past the archive", __func__, path.c_str());
        return false;
    }
    std::vector<uint8_t> npy(unpacked);
    if (method == 0) {
        if (packed != unpacked) return false;
        std::memcpy(npy.data(), zip.data() + dataStart, unpacked);
    } else if (method == 8) {
        z_stream z;
        std::memset(&z, 0, sizeof(z));
        // Negative window bits select raw deflate, as zip members carry no zlib header.
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
        z.next_in = zip.data() + dataStart;
        z.avail_in = static_cast<uInt>(packed);
        z.next_out = npy.data();
        z.avail_out = static_cast<uInt>(unpacked);
        // One call does it all, since input and output are both complete in memory.
        const int rc = inflate(&z, Z_FINISH);
        const size_t produced = unpacked - z.avail_out;
        inflateEnd(&z);
        // Both conditions are needed: the stream must end, and it must fill exactly the announced
        // size.
        if (rc != Z_STREAM_END || produced != unpacked) {
            KYV_LOGE("%s: %s: inflate failed (%d)", __func__, path.c_str(), rc);
            return false;
        }
    } else {
        KYV_LOGE("%s: %s: compression method %u", __func__, path.c_str(), method);
        return false;
    }
    return parseNpyFloat2D(npy, values, rows, columns);
}

}  // namespace kyv::stereo_files
