// jpegInsertVendorData: places a capture's KyvVendorData (Exif with the maker note, then APP6) in a JPEG.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kyv {

class KyvVendorData;

// Places a capture's vendor data in a JPEG, right after its SOI marker, and
// writes the result to out: first one APP1 "Exif" segment when the vendor
// data holds EXIF tags or maker notes, then its APP6 segments (the APP6
// rendering, already split into segments of at most 64 KiB), then the rest
// of the JPEG unchanged (segments already there are kept).
//
// The APP1 segment holds a little-endian TIFF stream: IFD0 with the EXIF
// tags below 0x829A and, when there is anything for it, a pointer (0x8769)
// to the Exif IFD, which holds the other EXIF tags and the MakerNote
// (0x927C, UNDEFINED) whose bytes are the maker-note rendering (a TIFF
// stream of its own, offsets counted from its first byte). EXIF tags the
// function writes itself or whose sub-IFD it does not build (0x8769, 0x8825,
// 0xA005, 0x927C) are left out with a warning.
//
// Answers 0; 2 (KYV_INVALID_OPERATION) when the input is not a JPEG (null,
// or no SOI); 7 (KYV_FAILED) when the Exif segment would exceed the 65,533
// bytes one segment carries (an Exif segment cannot be split) or the APP6
// blocks cannot be rendered. out is untouched on failure. Any thread; the
// vendor data is only read.
int jpegInsertVendorData(const uint8_t* jpeg, size_t jpegSize, const KyvVendorData& vendorData,
                         std::vector<uint8_t>& out);

}  // namespace kyv
