// KyvAuxiliaryDataBase: one side-data item of a capture handed to the host (post-view frame, APP6 data, depth data).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace kyv {

class KyvInstanceIdentifierBase;

// Kinds of item (the base's type value).
enum Kyv_auxiliaryDataType_e : int32_t {
    KYV_AUX_DATA_FRAME = 1,         // KyvAuxiliaryFrameData
    KYV_AUX_DATA_DEPTH_RENDER = 2,  // the depth-render item
    KYV_AUX_DATA_BINARY = 3,        // KyvAuxiliaryBinData
};

// An item is made by its writer (a state machine or an adapter), filled, given
// the state machine's instance identifier with setInstance, then shared with
// the state machine's list and the host (std::shared_ptr). Every accessor takes
// the item's own mutex (a leaf lock), so any thread may call it; writers fill
// an item before handing it on and do not change it afterwards.
class KyvAuxiliaryDataBase {
public:
    KyvAuxiliaryDataBase(const KyvAuxiliaryDataBase&) = delete;
    KyvAuxiliaryDataBase& operator=(const KyvAuxiliaryDataBase&) = delete;
    virtual ~KyvAuxiliaryDataBase();

    // Keeps a shared reference to the identifier, releasing the previous one.
    virtual void setInstance(std::shared_ptr<KyvInstanceIdentifierBase> identifier) = 0;
    std::shared_ptr<KyvInstanceIdentifierBase> getInstance() const;

    int32_t getType() const;
    // The item's name ("PostViewFrame"), data format ("NV21") and key ("6").
    std::string getName() const;
    std::string getFormat() const;
    std::string getLabel() const;
    void setType(int32_t type);
    void setName(const std::string& name);
    void setFormat(const std::string& format);
    void setLabel(const std::string& label);

protected:
    explicit KyvAuxiliaryDataBase(int32_t type);
    // setInstance of the kinds: stores the identifier under the item's mutex.
    void storeInstance(std::shared_ptr<KyvInstanceIdentifierBase> identifier);

    mutable std::mutex mLock;  // leaf lock; guards every field of the item and its kind

private:
    int32_t mType;
    std::string mName;
    std::string mFormat;
    std::string mLabel;
    std::shared_ptr<KyvInstanceIdentifierBase> mInstance;
};

}  // namespace kyv
