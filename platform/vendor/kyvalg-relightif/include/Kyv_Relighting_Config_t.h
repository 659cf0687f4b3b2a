// Kyv_Relighting_Config_t: configuration of portrait relighting ("relighting-facepp", algorithms 18 and 32).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <rapidjson/fwd.h>

#include "KyvAlgExport.h"
#include "KyvAlgParametersBase.h"
#include "KyvModes.h"
#include "MGHUMLightType.h"

namespace kyv {

// A model handed over by the application as an open file: descriptor,
// offset and size of the model bytes in it.
struct Kyv_Relighting_ModelFd_t {
    int32_t fd = -1;
    int32_t offset = 0;
    int32_t size = 0;
};

// Where the engine finds its models: open files from the application, or
// paths; and the engine's cache directory.
struct Kyv_Relighting_Files_t {
    Kyv_Relighting_ModelFd_t captureModel;
    Kyv_Relighting_ModelFd_t previewModel;
    Kyv_Relighting_ModelFd_t relightModel;
    std::string captureModelPath;
    std::string previewModelPath;
    std::string relightModelPath;
    std::string cachePath;
};

// Made by parseJson on the loading thread and shared as a constant record.
// The user mode, the light type and the model files change at run time from
// the application's events (any thread); the plug-in reads them on its own
// threads. The light type and the files are kept under the record's lock and
// handed out as copies.
class KYV_ALG_EXPORT Kyv_Relighting_Config_t : public KyvAlgParametersBase {
public:
    explicit Kyv_Relighting_Config_t(Kyv_algorithms_e id = KYV_ALGO_RELIGHTING);
    Kyv_Relighting_Config_t(const Kyv_Relighting_Config_t& other);
    Kyv_Relighting_Config_t& operator=(const Kyv_Relighting_Config_t&) = delete;
    ~Kyv_Relighting_Config_t() override;

    // A new record for algorithm id, or null when node is not an object,
    // "enable" is not true (silently), or a key is missing, mistyped or out
    // of range.
    static std::shared_ptr<Kyv_Relighting_Config_t> parseJson(const rapidjson::Value& node, int32_t sensorIndex,
                                                              Kyv_algorithms_e id);

    // Active mode := enable.
    void initDynamicParams() override;
    void DEBUG_logInfo() const override;

    // Any thread. While enabled, the user mode becomes mode.
    void updateRelightingParams(Kyv_Mode_e mode) const;
    // Any thread. The light type by its name; a name the engine does not know
    // lights as MG_HUM_LIGHT_TYPE_NONE.
    void setRelightingType(const std::string& type) const;
    std::string getRelightingType() const;
    MGHUMLightType currentLightType() const;
    // Any thread. The model paths and the cache directory.
    void setModelPaths(const std::string& capture, const std::string& preview, const std::string& relight,
                       const std::string& cache) const;
    // Any thread. The models as open files, and the cache directory.
    void setModelFds(const Kyv_Relighting_ModelFd_t& capture, const Kyv_Relighting_ModelFd_t& preview,
                     const Kyv_Relighting_ModelFd_t& relight, const std::string& cache) const;
    Kyv_Relighting_Files_t getFiles() const;

    // The light type of a name; false when the engine has no such type.
    static bool lightTypeFromName(const std::string& name, MGHUMLightType& type);

    bool enable = false;
    // Least face area, in percent of a 960 x 720 frame, for relighting a face.
    float faceSizeThreshold = 0.0f;
    // Scene lux below which relighting is not applied.
    float luxThreshold = 0.0f;

private:
    mutable std::mutex mLock;  // leaf lock; guards the two below
    mutable std::string mRelightingType;
    mutable Kyv_Relighting_Files_t mFiles;
};

}  // namespace kyv
