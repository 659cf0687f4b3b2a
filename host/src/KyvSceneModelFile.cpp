// KyvSceneModelFile: opening the model read-only and the event that names it.
#include "KyvSceneModelFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

namespace kyv {

KyvSceneModelFile::~KyvSceneModelFile() { close(); }

std::string KyvSceneModelFile::defaultPath() { return KYV_SCENE_MODEL_FILE; }

bool KyvSceneModelFile::open(const std::string& path) {
    close();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 || st.st_size > INT32_MAX) {
        ::close(fd);
        return false;
    }
    mFd = fd;
    mSize = static_cast<int32_t>(st.st_size);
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
