// KyvQcSnpeSkinNetwork: box priors scored by skin share against a ring, then overlap suppression.
#include "KyvQcSnpeSkinNetwork.h"

#include <algorithm>
#include <cmath>

#include "KyvStatus.h"

// Finds skin-coloured regions without learned weights: run() marks skin pixels, sums them into an
// integral image, scores every prior from that image and keeps the best boxes that do not overlap
// much. The integral image makes the cost of a prior independent of its size. It has to be
// complete, with its stride set, before skinCount() is called, and it describes the last window
// only.
#define LOG_TAG "KyvQcSnpeSkinNetwork"
#include "KyvLog.h"

namespace kyv {

namespace {

// Intersection over union. Two 10 x 10 boxes shifted by 5 along one axis share 50 of 150 pixels,
// about 0.33, which is above kMaxOverlap. Boxes that only touch give 0, and past that return the
// union is positive.
float overlap(const Kyv_Rect_t& a, const Kyv_Rect_t& b) {
    const int64_t w = std::min(a.right, b.right) - std::max(a.left, b.left);
    const int64_t h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    if (w <= 0 || h <= 0) return 0.0f;
    const int64_t both = w * h;
    const int64_t either = int64_t(a.width) * a.height + int64_t(b.width) * b.height - both;
    return static_cast<float>(double(both) / double(either));
}

// Rounds to the nearest pixel edge and clamps to 0..side, so a prior that hangs over the border is
// clipped: -0.1 of 640 becomes 0. The value side itself is allowed, as the right and bottom edges
// are exclusive.
int32_t toPixel(float fraction, int32_t side) {
    const float v = std::round(fraction * static_cast<float>(side));
    return static_cast<int32_t>(std::min(std::max(v, 0.0f), static_cast<float>(side)));
}

}  // namespace

KyvQcSnpeSkinNetwork::KyvQcSnpeSkinNetwork(std::vector<KyvQcSnpeModelFiles::Prior> priors, std::string label)
    : mPriors(std::move(priors)), mLabel(std::move(label)) {}

std::unique_ptr<KyvQcSnpeSkinNetwork> KyvQcSnpeSkinNetwork::create(const KyvQcSnpeModelFiles::Network& network,
                                                                   std::vector<KyvQcSnpeModelFiles::Prior> priors,
                                                                   std::vector<std::string> labels) {
    if (network.kind != KyvQcSnpeModelFiles::KIND_SKIN_DETECTOR) {
        KYV_LOGE("create: the model file is not a skin detector");
        return nullptr;
    }
    if (priors.empty() || labels.size() != 1) {
        KYV_LOGE("create: %zu priors, %zu labels", priors.size(), labels.size());
        return nullptr;
    }
    return std::make_unique<KyvQcSnpeSkinNetwork>(std::move(priors), labels.front());
}

bool KyvQcSnpeSkinNetwork::isSkin(const uint8_t* rgba) {
    const int32_t r = rgba[0], g = rgba[1], b = rgba[2];
    // Fixed-point weights in 256ths. The pixel (200, 150, 120) gives Y 162, Cb 104 and Cr 155,
    // which passes; alpha is ignored.
    const int32_t y = (77 * r + 150 * g + 29 * b + 128) >> 8;
    const int32_t cb = 128 + ((-43 * r - 85 * g + 128 * b) >> 8);
    const int32_t cr = 128 + ((128 * r - 107 * g - 21 * b) >> 8);
    return y >= 40 && cb >= 77 && cb <= 127 && cr >= 133 && cr <= 173;
}

uint32_t KyvQcSnpeSkinNetwork::skinCount(int32_t x0, int32_t y0, int32_t x1, int32_t y1) const {
    const size_t s = static_cast<size_t>(mIntegralStride);
    // Whole minus top minus left plus the corner taken off twice. A step in between may wrap below
    // zero, but unsigned arithmetic brings the sum back to the true count. The corners must lie
    // within 0..W and 0..H.
    return mIntegral[size_t(y1) * s + size_t(x1)] - mIntegral[size_t(y0) * s + size_t(x1)] -
           mIntegral[size_t(y1) * s + size_t(x0)] + mIntegral[size_t(y0) * s + size_t(x0)];
}

int32_t KyvQcSnpeSkinNetwork::run(const KyvQcSnpeWindow& window, float threshold, std::vector<Entry>& entries) {
    entries.clear();
    const int32_t w = window.width();
    const int32_t h = window.height();
    mIntegralStride = w + 1;
    // The extra first row and column stay zero, so a box that touches the left or top edge needs
    // no special case.
    mIntegral.assign(static_cast<size_t>(w + 1) * static_cast<size_t>(h + 1), 0u);
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* p = window.pixel(0, y);
        uint32_t row = 0;
        // Both pointers skip the zero column. Each cell is the cell above plus the skin count of
        // this row so far: a first row of skin, other, skin stores 1, 1, 2.
        uint32_t* above = &mIntegral[size_t(y) * size_t(mIntegralStride) + 1];
        uint32_t* out = above + mIntegralStride;
        for (int32_t x = 0; x < w; ++x, p += 4) {
            row += isSkin(p) ? 1u : 0u;
            out[x] = above[x] + row;
        }
    }

    mCandidates.clear();
    for (const KyvQcSnpeModelFiles::Prior& prior : mPriors) {
        const int32_t x0 = toPixel(prior.cx - prior.w / 2, w), x1 = toPixel(prior.cx + prior.w / 2, w);
        const int32_t y0 = toPixel(prior.cy - prior.h / 2, h), y1 = toPixel(prior.cy + prior.h / 2, h);
        // A small prior can round to nothing, and an empty box would divide by zero below.
        if (x1 <= x0 || y1 <= y0) continue;
        const int64_t area = int64_t(x1 - x0) * (y1 - y0);
        const float inside = float(double(skinCount(x0, y0, x1, y1)) / double(area));
        // A quarter of each side but at least one pixel, so small boxes get a ring too. A 40 x 40
        // box away from the edges has margins of 10 and a ring of 3600 - 1600 = 2000 pixels.
        const int32_t mx = std::max(1, (x1 - x0) / 4), my = std::max(1, (y1 - y0) / 4);
        const int32_t rx0 = std::max(0, x0 - mx), rx1 = std::min(w, x1 + mx);
        const int32_t ry0 = std::max(0, y0 - my), ry1 = std::min(h, y1 + my);
        const int64_t ringArea = int64_t(rx1 - rx0) * (ry1 - ry0) - area;
        // A box that fills the window has no ring; taking its share as 0 leaves the score at the
        // inside share.
        const float ring =
            ringArea > 0 ? float(double(skinCount(rx0, ry0, rx1, ry1) - skinCount(x0, y0, x1, y1)) / double(ringArea))
                         : 0.0f;
        // With 0.9 skin inside and 0.2 in the ring the score is 0.9 * 0.8 = 0.72.
        const float score = inside * (1.0f - ring);
        // Written as a negation so that a NaN threshold rejects every box.
        if (!(score >= threshold)) continue;
        Kyv_Rect_t box;
        box.left = x0;
        box.top = y0;
        box.width = x1 - x0;
        box.height = y1 - y0;
        box.right = x1;
        box.bottom = y1;
        mCandidates.push_back(Candidate{score, box});
    }
    // Best first; equal scores keep the priors' order.
    std::stable_sort(mCandidates.begin(), mCandidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
    // Each candidate is compared only with boxes already kept, so a dropped box suppresses
    // nothing. This relies on the sort above: the better box of a pair has to come first.
    for (const Candidate& c : mCandidates) {
        if (entries.size() >= kMaxBoxes) break;
        const bool suppressed = std::any_of(entries.begin(), entries.end(), [&c](const Entry& kept) {
            return overlap(kept.bounding, c.box) > kMaxOverlap;
        });
        if (suppressed) continue;
        Entry entry;
        entry.label = mLabel;
        entry.score = c.score;
        entry.boundingValid = true;
        entry.bounding = c.box;
        entries.push_back(std::move(entry));
    }
    return KYV_OK;
}

}  // namespace kyv
