// KyvSceneRules: the scene core's rule table (read from a small text) and its matches on frame statistics.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "KyvSceneStats.h"

namespace kyv {

// One rule that a frame's statistics satisfied.
struct KyvSceneMatch_t {
    const char* label = nullptr;  // points into the rule table; valid while the table lives
    int32_t code = 0;             // the rule's scene code
    float confidence = 0.0f;      // 0.5 at the rule's first bound, 1 at the end of that statistic's range
};

// The table is a text, one rule a line, '#' starts a comment:
//     <label> <code> <statistic><op><bound> [<statistic><op><bound>]...
// label: 1 to 31 letters; code: 0 to 255; op ">=" or "<="; bound a number in
// [0, 1]; statistic one of luma, warm, skytop, green, grey, strokes, dark,
// bright, disc (KyvSceneStats_t). A rule matches when every condition holds;
// its confidence grows with how far its first statistic lies past its bound,
// toward 1 (">=") or 0 ("<="). At most 64 rules of at most 8 conditions, a
// text of at most 64 KiB.
class KyvSceneRules {
public:
    static constexpr size_t kMaxText = 64 * 1024;
    static constexpr size_t kMaxRules = 64;
    static constexpr size_t kMaxConditions = 8;

    // Any thread. Reads text into a new table; false, with the line number
    // and the reason in error, when any line does not parse or no rule is
    // given. The table is then empty.
    bool parse(const char* text, size_t size, std::string& error);

    // Any thread (the table must not change meanwhile). The rules that stats
    // satisfies, in table order.
    std::vector<KyvSceneMatch_t> match(const KyvSceneStats_t& stats) const;

    size_t size() const { return mRules.size(); }

private:
    struct Condition {
        int32_t statistic = 0;  // index into the statistic names
        bool atLeast = true;    // ">=" (else "<=")
        float bound = 0.0f;
    };
    struct Rule {
        std::string label;
        int32_t code = 0;
        std::vector<Condition> conditions;
    };

    std::vector<Rule> mRules;
};

}  // namespace kyv
