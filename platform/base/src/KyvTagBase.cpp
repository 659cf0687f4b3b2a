// KyvTagBase: text setters, validity and rendering of one tag.
#include "KyvTagBase.h"

#include <sstream>

#define LOG_TAG "KyvTagBase"
#include "KyvLog.h"
#include "KyvStatus.h"

namespace kyv {

void KyvTagBase::renderInto(KyvByteBuffer& buffer) const {
    buffer.putBytes(mPayload.data(), mPayload.size());
    if (mPayload.size() % 2 != 0) buffer.putU8(0);
}

size_t KyvTagBase::getLength() const {
    return mPayload.size() + mPayload.size() % 2;
}

bool KyvTagBase::isValidTag() const {
    return !mPayload.empty() && mType >= KYV_TIFF_TYPE_BYTE && mType <= KYV_TIFF_TYPE_DOUBLE &&
           mId != KYV_TAG_ID_INVALID;
}

int KyvTagBase::setString(const std::string& text) {
    // A text longer than 65,535 characters is refused and leaves the tag as
    // it was. The count (characters and NUL) is kept in 16 bits: a text of
    // exactly 65,535 characters gives count 0 and no payload, a tag the
    // renderer skips as invalid.
    if (text.size() > UINT16_MAX) {
        KYV_LOGE("%s: string is too long for EXIF tag", "setString");
        return KYV_FAILED;
    }
    mType = KYV_TIFF_TYPE_ASCII;
    mCount = static_cast<uint16_t>(text.size() + 1);
    mPayload.clear();
    if (mCount != 0) {
        mPayload.assign(text.begin(), text.end());
        mPayload.push_back(0);
    }
    return KYV_OK;
}

template <typename T>
int KyvTagBase::setOStringStream(T value) {
    std::ostringstream stream;
    stream << value;
    return setString(stream.str());
}

template int KyvTagBase::setOStringStream<int>(int);
template int KyvTagBase::setOStringStream<unsigned int>(unsigned int);
template int KyvTagBase::setOStringStream<float>(float);
template int KyvTagBase::setOStringStream<std::string>(std::string);

size_t KyvTagBase::tiffTypeSize(uint8_t type) {
    switch (type) {
        case KYV_TIFF_TYPE_BYTE:
        case KYV_TIFF_TYPE_ASCII:
        case KYV_TIFF_TYPE_SBYTE:
        case KYV_TIFF_TYPE_UNDEFINED:
            return 1;
        case KYV_TIFF_TYPE_SHORT:
        case KYV_TIFF_TYPE_SSHORT:
            return 2;
        case KYV_TIFF_TYPE_LONG:
        case KYV_TIFF_TYPE_SLONG:
        case KYV_TIFF_TYPE_FLOAT:
            return 4;
        case KYV_TIFF_TYPE_RATIONAL:
        case KYV_TIFF_TYPE_SRATIONAL:
        case KYV_TIFF_TYPE_DOUBLE:
            return 8;
        default:
            return 0;
    }
}

}  // namespace kyv
