// KyvFaceNetFiles: the installed weight files and their checksums.
#include "KyvFaceNetFiles.h"

#include <cstring>

#include "KyvCrc32.h"
#include "KyvStatus.h"

// Reads the weight files of the face networks and admits only those whose name, length and
// checksum match a built-in table. load() turns a network's name into the path of its manifest,
// and loadManifest() reads and checks that manifest before handing it to the weight parser. The
// parser gets a callback that reads and checks each weight file it asks for in the same way.
#define LOG_TAG "KyvFaceNetFiles"
#include "KyvLog.h"

#ifndef KYV_FACE_MODELS_DIR
#error "KYV_FACE_MODELS_DIR names the folder the face networks are installed in"
#endif

namespace kyv::facenet {

namespace {

// Length and crc describe one exact file, so replacing a file means changing both. The crc has to
// come from ssh_crc32, as CRC variants can give different numbers for the same bytes.
struct ShippedFile {
    const char* name;
    size_t length;
    uint32_t crc;
};

// The files of @vladmandic/face-api 1.7.15 the networks read.
constexpr ShippedFile kShipped[] = {
        {"age_gender_model-weights_manifest.json", 8392, 0x2eaf0bd6u},
        {"age_gender_model.bin", 429708, 0x5deaddddu},
        {"face_expression_model-weights_manifest.json", 6980, 0x0aefc950u},
        {"face_expression_model.bin", 329468, 0x8d06f6c5u},
        {"face_landmark_68_model-weights_manifest.json", 8485, 0x396f511eu},
        {"face_landmark_68_model.bin", 356840, 0xf4baa2b3u},
        {"ssd_mobilenetv1_model-weights_manifest.json", 28233, 0xcded515cu},
        {"ssd_mobilenetv1_model.bin", 5616957, 0x6a6cf340u},
};

}  // namespace

std::string KyvFaceNetFiles::defaultFolder() { return KYV_FACE_MODELS_DIR; }

// The entry is found by the bare file name, while path serves only the log. A name missing from
// the table is refused.
bool KyvFaceNetFiles::verify(const std::string& fileName, const std::string& path, const std::string& bytes) {
    for (const ShippedFile& file : kShipped) {
        if (fileName != file.name) continue;
        // The length is compared first, which catches a cut-off file without computing a checksum
        // and gives a clearer message.
        if (bytes.size() != file.length) {
            KYV_LOGE("verify: %s holds %zu bytes, the shipped file %zu: reinstall it (scripts/install-deps)",
                     path.c_str(), bytes.size(), file.length);
            return false;
        }
        if (ssh_crc32(bytes.data(), bytes.size()) != file.crc) {
            KYV_LOGE("verify: %s is not the shipped file (checksum differs): reinstall it (scripts/install-deps)",
                     path.c_str());
            return false;
        }
        return true;
    }
    KYV_LOGE("verify: %s is not a file of the face networks", path.c_str());
    return false;
}

int32_t KyvFaceNetFiles::load(const std::string& folder, const std::string& name, KyvFaceNetWeights& weights) {
    return loadManifest(folder + "/" + name + "-weights_manifest.json", name, weights);
}

int32_t KyvFaceNetFiles::loadManifest(const std::string& manifestPath, const std::string& name,
                                      KyvFaceNetWeights& weights) {
    // Weight files are looked for beside the manifest; a path without a slash means the current
    // folder.
    const size_t slash = manifestPath.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : manifestPath.substr(0, slash);
    std::string manifest;
    int32_t status = KyvFaceNetWeights::readFile(manifestPath, KyvFaceNetWeights::kMaxManifestBytes, manifest);
    if (status != KYV_OK) return status;
    if (!verify(name + "-weights_manifest.json", manifestPath, manifest)) return KYV_FAILED;
    // The callback can only answer true or false, so it leaves the exact reason in status,
    // captured by reference.
    const KyvFaceNetWeights::FileReader reader = [&folder, &status](const std::string& file, std::string& bytes) {
        const std::string path = folder + "/" + file;
        status = KyvFaceNetWeights::readFile(path, KyvFaceNetWeights::kMaxWeightFileBytes, bytes);
        if (status == KYV_OK && !verify(file, path, bytes)) status = KYV_FAILED;
        return status == KYV_OK;
    };
    const int32_t parsed = weights.parse(manifest, manifestPath, reader);
    // A failed read or check therefore reaches the caller with its own code, ahead of whatever the
    // parser returned.
    return status != KYV_OK ? status : parsed;
}

}  // namespace kyv::facenet
