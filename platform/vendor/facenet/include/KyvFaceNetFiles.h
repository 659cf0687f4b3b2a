// KyvFaceNetFiles: where the face networks' weight files are installed and the check that they are the shipped ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "KyvFaceNetWeights.h"

namespace kyv::facenet {

// The weights come from the npm package @vladmandic/face-api 1.7.15 (MIT,
// its LICENSE installed beside them): scripts/install-deps fetches it, the
// build copies the manifests and weight files into models/face-api of the
// build tree. Each file is known by its length and CRC-32 (the project's
// ssh_crc32), so a file that was cut short, damaged or replaced is refused at
// load with its name instead of giving answers.
struct KyvFaceNetFiles {
    // Model names (file name stems).
    static constexpr const char* kAgeGender = "age_gender_model";
    static constexpr const char* kLandmarks68 = "face_landmark_68_model";
    static constexpr const char* kExpressions = "face_expression_model";
    static constexpr const char* kSsdMobilenetV1 = "ssd_mobilenetv1_model";

    // The folder the build installed the files in.
    static std::string defaultFolder();

    // True when bytes are the shipped contents of the file of that name
    // (length and checksum); false with one error line naming path. A file
    // not in the list is refused.
    static bool verify(const std::string& fileName, const std::string& path, const std::string& bytes);

    // Reads folder/<name>-weights_manifest.json and its weight files into
    // weights, each verified first. KYV_OK; KYV_OBJECT_MISSING when a file is
    // missing; KYV_FAILED when one is altered or malformed.
    static int32_t load(const std::string& folder, const std::string& name, KyvFaceNetWeights& weights);
    // The same from a manifest at manifestPath, whatever its file name (a
    // runtime's model folder keeps it under a name of its own): it must be
    // the shipped manifest of the model name; its weight files are read from
    // the manifest's folder.
    static int32_t loadManifest(const std::string& manifestPath, const std::string& name,
                                KyvFaceNetWeights& weights);
};

}  // namespace kyv::facenet
