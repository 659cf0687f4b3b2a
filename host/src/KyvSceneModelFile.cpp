// KyvSceneModelFile: opening the model read-only and the event that names it.
#include "KyvSceneModelFile.h"

#include <unistd.h>

#include <cstdint>

#include "KyvRegularFile.h"

namespace kyv {

KyvSceneModelFile::~KyvSceneModelFile() { close(); }

std::string KyvSceneModelFile::defaultPath() { return KYV_SCENE_MODEL_FILE; }

bool KyvSceneModelFile::open(const std::string& path) {
    close();
    // Only a regular file, opened without waiting (a FIFO is not waited on).
    KyvRegularFile file;
    if (KyvRegularFile::open(path, file) != KyvRegularFile::KYV_FILE_OK || file.size() <= 0 ||
        file.size() > INT32_MAX) {
        return false;
    }
    mSize = static_cast<int32_t>(file.size());
    mFd = file.release();
    return true;
}

std::string KyvSceneModelFile::eventParam() const {
    if (mFd < 0) return std::string();
    return "{\"FppAISDModelFD\":{\"modelFD\":" + std::to_string(mFd) + ",\"modelOffset\":0,\"modelSize\":" +
           std::to_string(mSize) + "}}";
}

void KyvSceneModelFile::close() {
    if (mFd >= 0) ::close(mFd);
    mFd = -1;
    mSize = 0;
}

}  // namespace kyv
