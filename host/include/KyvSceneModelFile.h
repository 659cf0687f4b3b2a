// KyvSceneModelFile: the scene model file held open by the host, as the engine's "FppAISDModelFD" event hands it over.
#pragma once

#include <cstdint>
#include <string>

namespace kyv {

// The host opens the scene model (the scene rules of the scene libraries)
// once and keeps the descriptor open for as long as the engine may read it:
// the Face++ scene detector reads the model from the descriptor whenever it
// builds a classifier (each time AI scene detection is switched on). The
// engine never closes it. One owner, one thread at a time.
class KyvSceneModelFile {
public:
    KyvSceneModelFile() = default;
    ~KyvSceneModelFile();
    KyvSceneModelFile(const KyvSceneModelFile&) = delete;
    KyvSceneModelFile& operator=(const KyvSceneModelFile&) = delete;

    // The rules file of this build.
    static std::string defaultPath();

    // Opens path read-only (closing any file held before). False, holding
    // nothing, when it cannot be opened, is not a regular file, is empty or
    // larger than 2 GiB - 1.
    bool open(const std::string& path);
    bool isOpen() const { return mFd >= 0; }
    int fd() const { return mFd; }
    int32_t size() const { return mSize; }

    // The app event that hands the model to the engine, for the "params" list
    // of a setEvents batch:
    // {"FppAISDModelFD":{"modelFD":<fd>,"modelOffset":0,"modelSize":<size>}};
    // empty while no file is open.
    std::string eventParam() const;

private:
    void close();

    int mFd = -1;
    int32_t mSize = 0;
};

}  // namespace kyv
