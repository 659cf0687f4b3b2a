// KyvFaceFinder: OpenCV's cascade classifier over a downscaled luma plane.
#include "KyvFaceFinder.h"

#include <algorithm>
#include <sys/stat.h>

#include <opencv2/core.hpp>
#include <opencv2/core/ocl.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "KyvStatus.h"

// Loads face and eye cascades and runs them on grey planes supplied by the caller. Loading parses
// into a fresh Impl outside the lock and swaps it in under mLock, so a slow parse does not hold up
// a search. Both searches scale the picture to a working size, equalise its contrast, run the
// classifier, and divide the boxes by the scale to return to plane coordinates. The matching load
// must succeed before a search. OpenCV exceptions from loading and searching are turned into
// status codes.
#define LOG_TAG "KyvFaceFinder"
#include "KyvLog.h"

namespace kyv {

namespace {

// OpenCV's thread pool stays off for the whole process: the classifier runs on
// the caller's thread.
void setUpOpenCvOnce() {
    // One flag for the process, not one per object, since the thread setting is global to OpenCV.
    static std::once_flag once;
    std::call_once(once, [] { cv::setNumThreads(0); });
}

// Follows symbolic links; a folder, a FIFO or a missing path gives false.
bool isRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// Keeps OpenCV types out of the header. The face and the eye cascade each use an instance of their
// own.
struct KyvFaceFinder::Impl {
    cv::CascadeClassifier classifier;
};

KyvFaceFinder::KyvFaceFinder() = default;
// Defined here because destroying the unique_ptr members needs the complete Impl.
KyvFaceFinder::~KyvFaceFinder() = default;

namespace {

// The first data folder that holds folder/file; empty when none does.
std::string findDataFile(const char* folder, const char* file) {
    // Order matters: a folder set at build time is tried before the usual install places.
    static const char* const kDataDirs[] = {
#ifdef KYV_OPENCV_DATA_DIR
        KYV_OPENCV_DATA_DIR,
#endif
        "/usr/share/opencv4",
        "/usr/local/share/opencv4",
        "/usr/share/opencv",
    };
    for (const char* dir : kDataDirs) {
        const std::string path = std::string(dir) + "/" + folder + "/" + file;
        if (isRegularFile(path)) return path;
    }
    return std::string();
}

}  // namespace

std::string KyvFaceFinder::defaultCascadePath() { return findDataFile("lbpcascades", kCascadeFileName); }

std::string KyvFaceFinder::defaultEyeCascadePath() { return findDataFile("haarcascades", kEyeCascadeFileName); }

// When the file is not installed it returns before touching mEyes, so eyes loaded earlier stay
// usable. A file that fails to parse unloads them.
int32_t KyvFaceFinder::loadEyesDefault() {
    const std::string path = defaultEyeCascadePath();
    if (path.empty()) {
        KYV_LOGE("loadEyesDefault: %s not installed", kEyeCascadeFileName);
        return KYV_LIBRARY_MISSING;
    }
    setUpOpenCvOnce();
    auto impl = std::make_unique<Impl>();
    bool loaded = false;
    try {
        loaded = impl->classifier.load(path);
    } catch (const cv::Exception&) {
        loaded = false;
    }
    std::lock_guard<std::mutex> lock(mLock);
    if (!loaded || impl->classifier.empty()) {
        KYV_LOGE("loadEyesDefault: %s is not a cascade", path.c_str());
        mEyes.reset();
        return KYV_CONFIG_FAILURE;
    }
    mEyes = std::move(impl);
    return KYV_OK;
}

bool KyvFaceFinder::hasEyes() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mEyes != nullptr;
}

// Crops the top of the face box, searches it at a fixed width and shifts the hits back by the
// face's corner. Only the four edges of face are read, not its width and height fields.
int32_t KyvFaceFinder::findEyes(const uint8_t* luma, int32_t stride, int32_t width, int32_t height,
                                const Kyv_Rect_t& face, std::vector<Kyv_Rect_t>* eyes) {
    constexpr int32_t kMinFaceBox = 8;
    if (luma == nullptr || eyes == nullptr || width < 1 || height < 1 || stride < width || face.left < 0 ||
        face.top < 0 || face.right > width || face.bottom > height || face.right - face.left < kMinFaceBox ||
        face.bottom - face.top < kMinFaceBox) {
        KYV_LOGE("findEyes: bad arguments (%p, %d, %d x %d, face %d,%d,%d,%d)", static_cast<const void*>(luma),
                 stride, width, height, face.left, face.top, face.right, face.bottom);
        return KYV_ERR_INVALID;
    }
    eyes->clear();
    // Held through the detection, so that a load cannot destroy the classifier while it runs.
    std::lock_guard<std::mutex> lock(mLock);
    if (mEyes == nullptr) {
        KYV_LOGE("findEyes: no eye cascade loaded");
        return KYV_NOT_READY;
    }
    cv::ocl::setUseOpenCL(false);

    // The eyes lie in the upper part of a frontal face box.
    const int32_t regionWidth = face.right - face.left;
    // A face 100 high is searched over its top 60 rows. For a height of 8 the product gives 4,
    // raised to 8, which still fits because smaller faces were refused above.
    const int32_t regionHeight = std::max(kMinFaceBox, (face.bottom - face.top) * 3 / 5);
    // Wraps the caller's pixels without copying. The const_cast only satisfies the constructor;
    // the plane is read and the resized copy is written.
    const cv::Mat plane(height, width, CV_8UC1, const_cast<uint8_t*>(luma), static_cast<size_t>(stride));
    const cv::Mat region = plane(cv::Rect(face.left, face.top, regionWidth, regionHeight));
    // The region is searched at one width, kWorkingSide / 4, enlarged or
    // reduced: the eye cascade's window is 20 pixels, an eye a fifth of the
    // face's width.
    const double scale = static_cast<double>(kWorkingSide / 4) / regionWidth;
    std::vector<cv::Rect> found;
    try {
        cv::Mat working;
        const int w = std::max(1, static_cast<int>(regionWidth * scale + 0.5));
        const int h = std::max(1, static_cast<int>(regionHeight * scale + 0.5));
        // Area averaging avoids aliasing when shrinking; linear interpolation suits enlarging.
        cv::resize(region, working, cv::Size(w, h), 0, 0, scale < 1.0 ? cv::INTER_AREA : cv::INTER_LINEAR);
        cv::equalizeHist(working, working);
        const int minSide = std::max(20, working.cols / 8);
        mEyes->classifier.detectMultiScale(working, found, 1.1, 3, 0, cv::Size(minSide, minSide));
    } catch (const cv::Exception& e) {
        KYV_LOGE("findEyes: classifier failed: %s", e.what());
        return KYV_FAILED;
    }

    // The two largest boxes, then left to right.
    std::stable_sort(found.begin(), found.end(),
                     [](const cv::Rect& a, const cv::Rect& b) { return a.area() > b.area(); });
    // The cut must come between the two sorts: by area first so that the smaller boxes are
    // dropped, by position afterwards.
    if (found.size() > 2) found.resize(2);
    std::sort(found.begin(), found.end(), [](const cv::Rect& a, const cv::Rect& b) { return a.x < b.x; });
    for (const cv::Rect& r : found) {
        Kyv_Rect_t box;
        // At scale 2.0 a hit at x = 50 in a face starting at 100 gives 100 + 25 = 125. Adding 0.5
        // rounds to nearest, as the values are not negative.
        box.left = face.left + static_cast<int32_t>(r.x / scale + 0.5);
        box.top = face.top + static_cast<int32_t>(r.y / scale + 0.5);
        // Rounding can push an edge one pixel too far; the limits keep the box inside the face
        // and, for the bottom, inside the searched rows.
        box.right = std::min(face.right, face.left + static_cast<int32_t>((r.x + r.width) / scale + 0.5));
        box.bottom = std::min(face.top + regionHeight, face.top + static_cast<int32_t>((r.y + r.height) / scale + 0.5));
        box.width = box.right - box.left;
        box.height = box.bottom - box.top;
        eyes->push_back(box);
    }
    return KYV_OK;
}

int32_t KyvFaceFinder::loadFile(const std::string& path) {
    if (path.empty()) {
        KYV_LOGE("loadFile: empty path");
        return KYV_ERR_INVALID;
    }
    setUpOpenCvOnce();
    auto impl = std::make_unique<Impl>();
    // load() reports a malformed file by exception.
    bool loaded = false;
    try {
        // The file type is checked first, so OpenCV is not asked to open a folder or a FIFO.
        loaded = isRegularFile(path) && impl->classifier.load(path);
    } catch (const cv::Exception&) {
        loaded = false;
    }
    std::lock_guard<std::mutex> lock(mLock);
    if (!loaded || impl->classifier.empty()) {
        KYV_LOGE("loadFile: %s is not a cascade", path.c_str());
        mImpl.reset();
        return KYV_CONFIG_FAILURE;
    }
    mImpl = std::move(impl);
    return KYV_OK;
}

int32_t KyvFaceFinder::loadBytes(const uint8_t* data, size_t size) {
    if (data == nullptr || size == 0) {
        KYV_LOGE("loadBytes: no data");
        return KYV_ERR_INVALID;
    }
    setUpOpenCvOnce();
    auto impl = std::make_unique<Impl>();
    bool loaded = false;
    try {
        const std::string text(reinterpret_cast<const char*>(data), size);
        // The MEMORY flag makes OpenCV parse the string as the document itself instead of taking
        // it for a file name.
        cv::FileStorage storage(text, cv::FileStorage::READ | cv::FileStorage::MEMORY);
        loaded = storage.isOpened() && impl->classifier.read(storage.getFirstTopLevelNode());
    } catch (const cv::Exception&) {
        loaded = false;
    }
    std::lock_guard<std::mutex> lock(mLock);
    if (!loaded || impl->classifier.empty()) {
        KYV_LOGE("loadBytes: %zu bytes are not a cascade", size);
        mImpl.reset();
        return KYV_CONFIG_FAILURE;
    }
    mImpl = std::move(impl);
    return KYV_OK;
}

int32_t KyvFaceFinder::loadDefault() {
    const std::string path = defaultCascadePath();
    if (path.empty()) {
        KYV_LOGE("loadDefault: %s not installed", kCascadeFileName);
        return KYV_LIBRARY_MISSING;
    }
    // Called without mLock held: loadFile takes it, and a std::mutex must not be locked twice by
    // one thread.
    return loadFile(path);
}

bool KyvFaceFinder::isLoaded() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mImpl != nullptr;
}

// Detects on a reduced copy and maps the boxes back. Bad arguments leave the list as it was; later
// failures leave it empty.
int32_t KyvFaceFinder::find(const uint8_t* luma, int32_t stride, int32_t width, int32_t height, int32_t maxFaces,
                            std::vector<Kyv_Rect_t>* faces) {
    if (luma == nullptr || faces == nullptr || width < 1 || height < 1 || stride < width || maxFaces < 1) {
        KYV_LOGE("find: bad arguments (%p, %d, %d x %d, %d)", static_cast<const void*>(luma), stride, width, height,
                 maxFaces);
        return KYV_ERR_INVALID;
    }
    faces->clear();
    std::lock_guard<std::mutex> lock(mLock);
    if (mImpl == nullptr) {
        KYV_LOGE("find: no cascade loaded");
        return KYV_NOT_READY;
    }
    // Per thread: keeps the classifier off OpenCV's OpenCL probe.
    cv::ocl::setUseOpenCL(false);

    const cv::Mat source(height, width, CV_8UC1, const_cast<uint8_t*>(luma), static_cast<size_t>(stride));
    // Never enlarges: a longer side of 1280 gives 0.5, one of 256 stays at 1.0.
    const double scale = std::min(1.0, static_cast<double>(kWorkingSide) / std::max(width, height));
    std::vector<cv::Rect> found;
    try {
        cv::Mat working;
        if (scale < 1.0) {
            // The lower bound matters for thin planes: 6400 x 2 has scale 0.1, and its height
            // would round to 0, which resize refuses.
            const int w = std::max(1, static_cast<int>(width * scale + 0.5));
            const int h = std::max(1, static_cast<int>(height * scale + 0.5));
            cv::resize(source, working, cv::Size(w, h), 0, 0, cv::INTER_AREA);
        } else {
            // A real copy is needed because equalizeHist works in place and would otherwise
            // overwrite the caller's pixels.
            working = source.clone();
        }
        cv::equalizeHist(working, working);
        // The minimum size counts working pixels: at scale 0.5 the smallest face found is about 48
        // pixels wide in the plane.
        mImpl->classifier.detectMultiScale(working, found, 1.1, 3, 0, cv::Size(kMinFaceSide, kMinFaceSide));
    } catch (const cv::Exception& e) {
        KYV_LOGE("find: classifier failed: %s", e.what());
        return KYV_FAILED;
    }

    // Largest first, so the maxFaces limit drops the smallest; equal areas keep the classifier's
    // order.
    std::stable_sort(found.begin(), found.end(),
                     [](const cv::Rect& a, const cv::Rect& b) { return a.area() > b.area(); });
    for (const cv::Rect& r : found) {
        if (static_cast<int32_t>(faces->size()) >= maxFaces) break;
        Kyv_Rect_t box;
        box.left = std::clamp(static_cast<int32_t>(r.x / scale + 0.5), 0, width - 1);
        box.top = std::clamp(static_cast<int32_t>(r.y / scale + 0.5), 0, height - 1);
        // At scale 0.5 a hit at x = 101, 60 wide, gives left 202 and right 322. Left is at most
        // width - 1, so left + 1 is a valid lower bound and the box is at least one pixel wide.
        box.right = std::clamp(static_cast<int32_t>((r.x + r.width) / scale + 0.5), box.left + 1, width);
        box.bottom = std::clamp(static_cast<int32_t>((r.y + r.height) / scale + 0.5), box.top + 1, height);
        box.width = box.right - box.left;
        box.height = box.bottom - box.top;
        faces->push_back(box);
    }
    return KYV_OK;
}

}  // namespace kyv
