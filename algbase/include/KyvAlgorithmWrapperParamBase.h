// KyvAlgorithmWrapperParamBase: base of the In/Out parameter objects that travel in a background job description.
#pragma once

#include <cstdint>
#include <string>

#include <rapidjson/fwd.h>

#include "KyvAlgExport.h"
#include "RefBase.h"

namespace kyv {

// An In object writes itself into the "parameters" object of its algorithm's
// element of a background job description (serialize) and the background
// engine reads it back from there (deSerialize); Out objects keep the base
// forms, which touch nothing and answer KYV_INVALID_OPERATION. The objects
// have no lock: one thread uses an object at a time.
class KYV_ALG_EXPORT KyvAlgorithmWrapperParamBase : public RefBase {
public:
    using Allocator = rapidjson::MemoryPoolAllocator<rapidjson::CrtAllocator>;

    KyvAlgorithmWrapperParamBase() = default;
    KyvAlgorithmWrapperParamBase(const KyvAlgorithmWrapperParamBase&) = delete;
    KyvAlgorithmWrapperParamBase& operator=(const KyvAlgorithmWrapperParamBase&) = delete;

    // Adds this object's keys to value (a JSON object), everything it adds
    // made with allocator. 0; the base writes nothing and answers 2.
    virtual int32_t serialize(Allocator& allocator, rapidjson::Value& value) const;
    // Sets the fields found in value. 0, or 6 when value cannot be read; the
    // base reads nothing and answers 2.
    virtual int32_t deSerialize(const rapidjson::Value& value);
    // One debug line with the object's fields.
    virtual void DEBUG_logInfo() const = 0;

protected:
    ~KyvAlgorithmWrapperParamBase() override;

    // The reading rules of the background families: each key on its own; a
    // key that is absent or holds another JSON kind leaves out unchanged and
    // answers false. bool takes true or false; int32_t an integer within its
    // range; float a number written with a fraction or an exponent within
    // float range; std::string a string. value must be an object.
    static bool readKey(const rapidjson::Value& value, const char* key, bool& out);
    static bool readKey(const rapidjson::Value& value, const char* key, int32_t& out);
    static bool readKey(const rapidjson::Value& value, const char* key, float& out);
    static bool readKey(const rapidjson::Value& value, const char* key, std::string& out);

    // True when value is an object; otherwise logs, with tag, the error
    // "deSerialize: "parameters" object expected but not found".
    static bool expectObject(const rapidjson::Value& value, const char* tag);
};

}  // namespace kyv
