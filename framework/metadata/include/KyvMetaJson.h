// kyv::gMetaJson and kyv::replaceMarker: the layout text of the metadata-history blob and its count markers.
#pragma once

#include <string>

namespace kyv {

// The layout text's template, indented: a JSON object "Json Header" with the
// version and the "Payload" that declares the base timestamp and every
// section of the blob (kind, name, record count, fields with type and count).
// Counts not known in advance are markers ("META_COUNT_MARKER", ...).
extern const char gMetaJson[];

// Replaces the first occurrence of marker in text with value (text is
// unchanged when marker does not occur) and returns a copy of the text.
std::string replaceMarker(std::string& text, const std::string& marker, const std::string& value);

// The template with every space removed, then every line feed (8,413
// characters), its markers still in place.
std::string compactMetaJson();

}  // namespace kyv
