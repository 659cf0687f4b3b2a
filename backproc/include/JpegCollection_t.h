// JpegCollection_t: one JPEG output handed to the client (picture, thumbnail, metadata files).
#pragma once

#include <string>

#include "JobDescriptionRecords.h"
#include "KyvAdvBuffer.h"
#include "RefBase.h"

namespace kyv {

// The encoded picture and thumbnail, and the three metadata file references
// with the id and path in effect after the metadata was written.
struct JpegCollection_t {
    sp<KyvAdvBuffer> jpeg;
    sp<KyvAdvBuffer> jpegThumbnail;
    IOFile exif;
    IOFile makernote;
    IOFile app6;
    // "{jpeg=sz#N(W,H),jpegThumbnail=sz#..,exif=PATH,makernote=PATH,app6=PATH}" ("null" for a missing buffer).
    std::string toString() const;
};

}  // namespace kyv
