// BestShotScore: text form and list order.
#include "BestShotScore.h"

#include <sstream>

namespace kyv {

std::string BestShotScore::toString() const {
    std::ostringstream out;
    out << "{frameId=" << frameId << ",frameIdx=" << frameIdx << ",frameScore=" << frameScore
        << ",feScore=" << feScore << ",sobelScore=" << sobelScore << ",facesScore=" << facesScore
        << ",blinks=" << blinks << ",smiles=" << (smiles ? 1 : 0) << ",ts=" << ts << "}";
    return out.str();
}

bool BestShotScore::isRankedBefore(const BestShotScore& a, const BestShotScore& b) {
    if (a.frameScore != b.frameScore) return a.frameScore > b.frameScore;
    const float sumA = a.sobelScore + a.facesScore;
    const float sumB = b.sobelScore + b.facesScore;
    if (sumA != sumB) return sumA > sumB;
    return a.ts < b.ts;
}

}  // namespace kyv
