// KyvScenePropertyBarcode: field access under the property's mutex.
#include "KyvScenePropertyBase.h"

#include <utility>

namespace kyv {

// Guards a barcode's fields with one mutex, so threads can set and read them concurrently. Setters
// that take their argument by value move it into the field, and getters return a copy made under
// the lock, which later writes cannot change. Each call locks for itself, so reading text and
// format in two calls may pair values from different updates.
void KyvScenePropertyBarcode::setFormat(std::string format) {
    std::lock_guard<std::mutex> lock(mLock);
    mFormat = std::move(format);
}

std::string KyvScenePropertyBarcode::getFormat() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mFormat;
}

void KyvScenePropertyBarcode::setRawBytes(std::vector<uint8_t> bytes) {
    std::lock_guard<std::mutex> lock(mLock);
    mRawBytes = std::move(bytes);
}

std::vector<uint8_t> KyvScenePropertyBarcode::getRawBytes() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mRawBytes;
}

void KyvScenePropertyBarcode::setText(std::string text) {
    std::lock_guard<std::mutex> lock(mLock);
    mText = std::move(text);
}

std::string KyvScenePropertyBarcode::getText() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mText;
}

// Taken by reference, so the points are copied while the lock is held.
void KyvScenePropertyBarcode::setPoints(const Points& points) {
    std::lock_guard<std::mutex> lock(mLock);
    mPoints = points;
}

KyvScenePropertyBarcode::Points KyvScenePropertyBarcode::getPoints() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mPoints;
}

void KyvScenePropertyBarcode::setData(std::vector<uint8_t> data) {
    std::lock_guard<std::mutex> lock(mLock);
    mData = std::move(data);
}

std::vector<uint8_t> KyvScenePropertyBarcode::getData() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mData;
}

}  // namespace kyv
