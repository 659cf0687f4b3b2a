// KyvScenePropertyBase and its kinds: the typed scene facts handed to the host (scene list, barcode, flat scene).
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "KyvScenePropertyScene_t.h"

namespace kyv {

// The kind of a property; the host tells properties apart by it.
enum Kyv_scenePropertyType_e : int32_t {
    KYV_SCENE_PROPERTY_BARCODE = 1,
    KYV_SCENE_PROPERTY_SCENES = 5,
    KYV_SCENE_PROPERTY_FLAT_SCENE = 6,
};

// A property: its kind and its resend period in milliseconds (0: sent every
// time it is offered). Shared through std::shared_ptr between the producer,
// the property cache and the host. Kind and period never change after
// construction; the fields of each kind are written and read under the
// property's own mutex, so the host may read them from any thread.
class KyvScenePropertyBase {
public:
    KyvScenePropertyBase(int32_t type, int32_t periodMs) : mType(type), mPeriodMs(periodMs) {}
    KyvScenePropertyBase(const KyvScenePropertyBase&) = delete;
    KyvScenePropertyBase& operator=(const KyvScenePropertyBase&) = delete;
    virtual ~KyvScenePropertyBase() = default;

    int32_t getType() const { return mType; }
    int32_t getPeriodMs() const { return mPeriodMs; }
    // Same kind and same period; the contents are not compared.
    bool operator==(const KyvScenePropertyBase& other) const {
        return mType == other.mType && mPeriodMs == other.mPeriodMs;
    }

protected:
    mutable std::mutex mLock;  // leaf lock over the fields of the derived kind

private:
    const int32_t mType;
    const int32_t mPeriodMs;
};

// Kind 5, resend period 1000 ms: the scene decision(s) of a classified frame.
class KyvScenePropertyScenes : public KyvScenePropertyBase {
public:
    static constexpr int32_t kPeriodMs = 1000;
    explicit KyvScenePropertyScenes(std::vector<KyvScenePropertyScene_t> scenes)
        : KyvScenePropertyBase(KYV_SCENE_PROPERTY_SCENES, kPeriodMs), mScenes(std::move(scenes)) {}

    std::vector<KyvScenePropertyScene_t> getScenes() const {
        std::lock_guard<std::mutex> lock(mLock);
        return mScenes;
    }

private:
    std::vector<KyvScenePropertyScene_t> mScenes;
};

// Kind 1, period 0: one decoded barcode, its fields in the decoder's order.
class KyvScenePropertyBarcode : public KyvScenePropertyBase {
public:
    struct Point {
        int32_t x = -1;  // -1: the point was not found
        int32_t y = -1;
    };
    using Points = std::array<Point, 4>;

    KyvScenePropertyBarcode() : KyvScenePropertyBase(KYV_SCENE_PROPERTY_BARCODE, 0) {}

    void setFormat(std::string format);
    std::string getFormat() const;
    void setRawBytes(std::vector<uint8_t> bytes);
    std::vector<uint8_t> getRawBytes() const;
    void setText(std::string text);
    std::string getText() const;
    void setPoints(const Points& points);
    Points getPoints() const;
    void setData(std::vector<uint8_t> data);
    std::vector<uint8_t> getData() const;

private:
    std::string mFormat;
    std::vector<uint8_t> mRawBytes;
    std::string mText;
    Points mPoints{};
    std::vector<uint8_t> mData;
};

// Kind 6, period 0: whether the scene is flat (textureless).
class KyvScenePropertyFlatScene : public KyvScenePropertyBase {
public:
    explicit KyvScenePropertyFlatScene(bool flat) : KyvScenePropertyBase(KYV_SCENE_PROPERTY_FLAT_SCENE, 0), mFlat(flat) {}

    bool isFlat() const {
        std::lock_guard<std::mutex> lock(mLock);
        return mFlat;
    }
    void setFlat(bool flat) {
        std::lock_guard<std::mutex> lock(mLock);
        mFlat = flat;
    }

private:
    bool mFlat;
};

}  // namespace kyv
