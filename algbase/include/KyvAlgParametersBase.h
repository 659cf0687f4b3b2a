// KyvAlgParametersBase: the base of every algorithm configuration record, one per algorithm and imager.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <rapidjson/fwd.h>

#include "KyvAlgExport.h"
#include "KyvAlgorithmIds.h"
#include "KyvCopyableAtomic.h"
#include "KyvJsonUtils.h"
#include "KyvParametersBase.h"

namespace kyv {

// Run-time switches (atomics, writable through a constant record, readable
// from any thread): the user mode of the base, the active mode and the
// algorithm mode. An algorithm joins a capture action only while its user
// mode and its algorithm mode are both non-zero.
class KYV_ALG_EXPORT KyvAlgParametersBase : public KyvParametersBase {
public:
    explicit KyvAlgParametersBase(Kyv_algorithms_e id = KYV_ALGO_NONE);
    // Copies take the run-time switches' current values.
    KyvAlgParametersBase(const KyvAlgParametersBase& other) = default;
    KyvAlgParametersBase& operator=(const KyvAlgParametersBase& other) = default;
    ~KyvAlgParametersBase() override;

    // The base: active mode 0, algorithm mode 1.
    void initDynamicParams() override;
    void setCapabilities(std::shared_ptr<KyvCapabilities>& caps) const override;
    // "{algorithmId=<id>,libName=<name>,activeMode=<n>,boost=<0|1>,base=<KyvParametersBase text>}"
    std::string toString() const override;
    // Logs the record's settings; the base logs nothing.
    virtual void DEBUG_logInfo() const;
    // Whether the configuration enables the algorithm; true in the base.
    virtual bool isConfigEnable();
    // Finds the Cpp table id from the camera's capability text; the base does
    // nothing. Records that use Cpp tables call the map form with their map.
    virtual void setCppCapability(const std::string& capabilityText, uint8_t supported);

    // For an algorithm whose node only says "enable": an AlwaysOnAlgorithm
    // (user mode 1) when "enable" is true; empty when it is false, missing or
    // not a bool. sensorIndex only goes into log lines.
    static std::shared_ptr<KyvAlgParametersBase> parseJson(Kyv_algorithms_e id,
                                                           const rapidjson::Value& node,
                                                           int32_t sensorIndex);

    // How a record's parse frames its own key reads (see parseRecord).
    struct RecordFrame_t {
        const char* tag;            // the record's log tag
        const char* failureText;    // error logged when a key failed: "%s: ..." with "parseJson"
        bool disabledIsEmpty;       // "enable" false or unread: no record (true), or read on (false)
        const char* disabledText;   // null, or the debug line of a disabled record: "%s: ... %d" with
                                    // "parseJson" and the imager index
    };

    // Loading thread. The frame every algorithm record's parse shares:
    //   1. a node that is not an object: error "%s: Object type expected but
    //      not found", no record;
    //   2. reads "enable" into record->enable; when it is false (or does not
    //      read) and the frame says so, no record, after frame.disabledText;
    //   3. readKeys(reader, *record) reads the record's own keys through the
    //      reader, which notes every failure;
    //   4. any failure (the "enable" read included): error frame.failureText,
    //      no record;
    //   5. finish(*record), then DEBUG_logInfo when the configuration-dump bit
    //      of gKyvLogDD is set; the record.
    template <typename Record, typename ReadKeys, typename Finish>
    static std::shared_ptr<Record> parseRecord(const RecordFrame_t& frame, std::shared_ptr<Record> record,
                                               const rapidjson::Value& node, int32_t sensorIndex,
                                               ReadKeys&& readKeys, Finish&& finish) {
        if (!checkRecordNode(frame, node)) return nullptr;
        KyvJsonKeyReader reader(node, sensorIndex, "parseJson");
        // A record that is simply off without "enable" says nothing of it.
        if (frame.disabledIsEmpty) {
            reader.readOptional("enable", record->enable);
        } else {
            reader.read("enable", record->enable);
        }
        if (!record->enable && frame.disabledIsEmpty) {
            noteDisabledRecord(frame, sensorIndex);
            return nullptr;
        }
        readKeys(reader, *record);
        if (!checkRecordKeys(frame, reader)) return nullptr;
        finish(*record);
        if (configDumpEnabled()) record->DEBUG_logInfo();
        return record;
    }

    // Sets cppTableId from the capability text, a sequence of entries "<table
    // name><id>," (id in C notation). tableNames maps library names to Cpp
    // table names. On any failure only logs and leaves cppTableId unchanged.
    void setCppCapability(const std::map<std::string, std::string>& tableNames,
                          const std::string& capabilityText, uint8_t supported);

    // Whether the algorithm is switched on now (0 inactive).
    mutable KyvCopyableAtomic<int32_t> activeMode{0};
    // The algorithm's dynamic mode (Kyv_Mode_e): 1 after initDynamicParams,
    // driven by the face state for the face algorithms.
    mutable KyvCopyableAtomic<int32_t> algorithmMode{1};
    Kyv_algorithms_e algorithmId;
    // Whether the algorithm asks for a processing boost.
    bool boost = false;
    // Vendor library or table set the algorithm uses ("lib-name").
    std::string libName;
    // Id of the Cpp tuning table found for libName.
    uint64_t cppTableId = 0;

protected:
    // A new capability value list holding values, for setCapabilities.
    static std::shared_ptr<std::vector<int32_t>> capsList(std::initializer_list<int32_t> values);

private:
    // The logging steps of parseRecord.
    static bool checkRecordNode(const RecordFrame_t& frame, const rapidjson::Value& node);
    static void noteDisabledRecord(const RecordFrame_t& frame, int32_t sensorIndex);
    static bool checkRecordKeys(const RecordFrame_t& frame, const KyvJsonKeyReader& reader);
    static bool configDumpEnabled();
};

// The activity test wrappers apply to their record: active when the active mode is
// non-zero and, when the user mode is to be checked, the user mode is non-zero
// (exactly Auto for age and gender). False without a record.
KYV_ALG_EXPORT bool isConfigEnable(const std::shared_ptr<const KyvAlgParametersBase>& config);

}  // namespace kyv
