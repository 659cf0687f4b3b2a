// Kyv_QCClearSight_t: configuration of the mono/colour fusion ("VNR1-dual-cam-fusion", algorithm 9) with its tuning tables.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <rapidjson/fwd.h>

#include "KyvAlgExport.h"
#include "KyvAlgParametersBase.h"
#include "Kyv_customAsfWnr_t.h"

namespace kyv {

// The static parameter set of one camera.
struct kyv_qc_clearsight_param_t {
    int32_t minNumFrames = 0;
    int32_t maxNumFrames = 0;
    int32_t numFrames = 0;
    std::string hwWnrAsfTableName;
    int32_t luxTriggerUpper = 0;
    int32_t luxTriggerLower = 0;
    // The lux that applies to the capture; -1 until setLuxParameter.
    float luxParameter = -1.0f;
};

// One row of a dynamic tuning table: sixteen 32-bit words, copied as they
// stand (words 1 to 12) into the fusion plug-in's metadata block.
struct Kyv_qc_clearsight_dynamicParameters_t {
    bool enable = false;                  // word 0, first byte
    uint8_t enablePadding[3] = {0, 0, 0};
    int32_t id = 0;                       // position among all rows of the document, from 0
    float luxIn = 0.0f;
    float luxOut = 0.0f;
    int32_t numFrames = 0;
    int32_t preNRIndex = 0;
    int32_t preASFIndex = 0;
    int32_t reservedWord7 = 0;            // main camera: preASFIndex again; auxiliary: 0
    int32_t reservedWord8 = 0;            // main camera: postNRIndex again; auxiliary: preASFIndex
    int32_t postNRIndex = 0;
    int32_t postASFIndex = 0;
    int32_t postNRCam2 = 0;
    int32_t postASFCam2 = 0;
    float brIntensity = 0.0f;
    float smoothingIntensity = 0.0f;
    float nonFusionSharpness = 0.0f;
};
static_assert(sizeof(Kyv_qc_clearsight_dynamicParameters_t) == 64, "sixteen 32-bit words");

// Made by parseJson on the loading thread and shared as a constant record.
// Camera names are normalised before every lookup: the main camera id "0"
// stays "0", any other name means the auxiliary camera "2". The lux of a
// parameter set is the only value that changes afterwards (setLuxParameter,
// any thread, under the record's own lock).
class KYV_ALG_EXPORT Kyv_QCClearSight_t : public KyvAlgParametersBase {
public:
    using DynamicRow = Kyv_qc_clearsight_dynamicParameters_t;
    using DynamicTable = std::vector<DynamicRow>;

    // Row lookup keys of getDynamicParams.
    static constexpr int KYV_CLEARSIGHT_KEY_LUX = 0;
    static constexpr int KYV_CLEARSIGHT_KEY_FRAMES = 1;
    // Most tables in "params-dynamic", and most rows in one table.
    static constexpr size_t KYV_CLEARSIGHT_MAX_TABLES = 255;
    static constexpr size_t KYV_CLEARSIGHT_MAX_ROWS = 255;

    Kyv_QCClearSight_t();
    Kyv_QCClearSight_t(const Kyv_QCClearSight_t& other);
    Kyv_QCClearSight_t& operator=(const Kyv_QCClearSight_t&) = delete;
    ~Kyv_QCClearSight_t() override;

    // A new record, or null when node is not an object, "enable" is not true
    // (silently), a key is missing or mistyped, a row's "num-frames" lies
    // outside 0 .. kKyvAlgFrameCountMax (the line names the key), or
    // "params-dynamic" holds no table or more tables or rows than the limits.
    static std::shared_ptr<Kyv_QCClearSight_t> parseJson(const rapidjson::Value& node, int32_t sensorIndex);
    // Reads the enabled rows of "params-dynamic" into camera's tables, with
    // the main keys or the "-aux" keys. False on a failed row or when no
    // table was read.
    static bool parseDynamicParams(const rapidjson::Value& node, int32_t sensorIndex, const std::string& camera,
                                   const std::shared_ptr<Kyv_QCClearSight_t>& record, bool auxiliary);

    // Any thread. A copy of the camera's parameter set.
    kyv_qc_clearsight_param_t getParams(std::string camera) const;
    // Any thread. The lux that applies to the camera's capture.
    void setLuxParameter(std::string camera, float lux) const;
    float getLuxParameter(std::string camera) const;

    // The row of the camera's table (the second table when frames is 1, else
    // the first) chosen by lux (KYV_CLEARSIGHT_KEY_LUX) or by frame count
    // (KYV_CLEARSIGHT_KEY_FRAMES). False, row untouched, when the camera has
    // no such table.
    bool getDynamicParams(std::string camera, int mode, int frames, float lux, DynamicRow& row) const;
    // The row of the same table whose id is id (the last row when none is).
    bool getDynamicParams(std::string camera, int id, int frames, DynamicRow& row) const;

    // Clear out, then fill the noise-reduction and sharpening overrides from
    // the row's pre-fusion (words 5, 6), post-fusion (9, 10) or second-camera
    // (11, 12) indexes, each only when at least 1. The row's enable.
    bool getCustomCPPSettingsPre(kyv_qc_clearsight_param_t params, DynamicRow row, Kyv_customAsfWnr_t& out) const;
    bool getCustomCPPSettingsPost(kyv_qc_clearsight_param_t params, DynamicRow row, Kyv_customAsfWnr_t& out) const;
    bool getCustomCPPSettingsCam2(kyv_qc_clearsight_param_t params, DynamicRow row, Kyv_customAsfWnr_t& out) const;
    // The row's frame count (0) and lux (-1.0) when it is enabled (disabled).
    int32_t getCustomSettingsNumFrames(DynamicRow row) const;
    float getCustomSettingsLux(DynamicRow row) const;

    void logParameters(std::string camera) const;
    void logDynamicParams(DynamicRow row, std::string camera, int table, int index) const;

    // When enabled: capability 10 = [1, 0].
    void setCapabilities(std::shared_ptr<KyvCapabilities>& caps) const override;
    // Logs nothing.
    void DEBUG_logInfo() const override;
    // The Cpp table lookup with this record's table names.
    void setCppCapability(const std::string& capabilityText, uint8_t supported) override;

    bool enable = false;
    bool debugDraw = false;
    bool debugDemo = false;
    bool frameDump = false;
    // By normalised camera name: "0" and "2". Only the lux of an entry
    // changes after parsing, under mLuxLock; read the sets through getParams.
    mutable std::map<std::string, kyv_qc_clearsight_param_t> mParams;
    std::map<std::string, std::vector<DynamicTable>> mDynamicParams;
    const std::string mMainCameraId = "0";
    const std::string mAuxCameraId = "2";
    // Library file name to Cpp table name.
    const std::map<std::string, std::string> mCppTableNames = {{"libclearsight.so", "qCS-V01:"}};

private:
    std::string normalise(const std::string& camera) const;
    // The table the lookups use, or null after a message.
    const DynamicTable* selectTable(const std::string& camera, int frames, const char* caller) const;
    bool fillCustomSettings(const DynamicRow& row, int32_t nrIndex, int32_t asfIndex,
                            Kyv_customAsfWnr_t& out) const;

    mutable std::mutex mLuxLock;  // guards luxParameter of every entry of mParams
};

}  // namespace kyv
