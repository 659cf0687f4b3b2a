// KyvAuxiliaryBinData: an auxiliary item carrying a run of bytes (the APP6 data diverted to the application).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "KyvAuxiliaryDataBase.h"

namespace kyv {

// Texts of the APP6 item.
constexpr const char* KYV_AUX_APP6_NAME = "JPEG_APPX";
constexpr const char* KYV_AUX_APP6_FORMAT = "BIN_DATA";
constexpr const char* KYV_AUX_APP6_LABEL = "6";

// Type KYV_AUX_DATA_BINARY. Thread rules of KyvAuxiliaryDataBase.
class KyvAuxiliaryBinData : public KyvAuxiliaryDataBase {
public:
    KyvAuxiliaryBinData() : KyvAuxiliaryDataBase(KYV_AUX_DATA_BINARY) {}

    // An APP6 item: the texts above, a shared reference to the identifier and
    // the bytes (KyvVendorData::renderInto of the APP6 kind).
    static std::shared_ptr<KyvAuxiliaryBinData> createJpegApp6(
            std::vector<uint8_t> app6, std::shared_ptr<KyvInstanceIdentifierBase> identifier);

    void setInstance(std::shared_ptr<KyvInstanceIdentifierBase> identifier) override;

    void setData(std::vector<uint8_t> data);
    std::vector<uint8_t> getData() const;
    size_t getDataSize() const;

private:
    std::vector<uint8_t> mData;
};

}  // namespace kyv
