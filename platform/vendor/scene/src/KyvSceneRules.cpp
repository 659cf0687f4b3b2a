// KyvSceneRules: a strict, bounded reader of the rule text and the rule matcher.
#include "KyvSceneRules.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>

namespace kyv {
namespace {

// The position of a name is the index that parse stores and statisticValue switches on, so both
// must change together. Names are compared case-sensitively: skyTop is written skytop in the text.
constexpr const char* kStatistics[] = {"luma", "warm", "skytop", "green", "grey",
                                       "strokes", "dark", "bright", "disc"};
constexpr int32_t kStatisticCount = static_cast<int32_t>(sizeof(kStatistics) / sizeof(kStatistics[0]));
constexpr size_t kMaxLabel = 31;

// Index 8, disc, is handled by the default branch; parse stores no index beyond it.
float statisticValue(const KyvSceneStats_t& s, int32_t index) {
    switch (index) {
        case 0: return s.luma;
        case 1: return s.warm;
        case 2: return s.skyTop;
        case 3: return s.green;
        case 4: return s.grey;
        case 5: return s.strokes;
        case 6: return s.dark;
        case 7: return s.bright;
        default: return s.disc;
    }
}

// Splits at blanks, tabs and carriage returns, so text with CRLF line ends parses too. The pieces
// are views into the caller's text and must not outlive it; a blank line gives an empty list.
std::vector<std::string_view> tokens(std::string_view line) {
    std::vector<std::string_view> out;
    size_t pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t' || line[pos] == '\r')) ++pos;
        size_t end = pos;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
        if (end > pos) out.push_back(line.substr(pos, end - pos));
        pos = end;
    }
    return out;
}

// The whole text must be consumed: as an integer, "12x" stops at the x and is refused. Empty text,
// a leading blank or a plus sign fail as well, and the locale has no influence.
template <typename T>
bool number(std::string_view text, T& out) {
    const char* end = text.data() + text.size();
    auto result = std::from_chars(text.data(), end, out);
    return result.ec == std::errc() && result.ptr == end;
}

}  // namespace

bool KyvSceneRules::parse(const char* text, size_t size, std::string& error) {
    // Cleared before any check, so every failure leaves an empty table. New rules gather in a
    // local list that replaces mRules only once all lines have parsed.
    mRules.clear();
    error.clear();
    if (text == nullptr || size == 0 || size > kMaxText) {
        error = "empty or longer than 64 KiB";
        return false;
    }
    const std::string_view all(text, size);
    if (all.find('\0') != std::string_view::npos) {
        error = "holds a zero byte";
        return false;
    }
    std::vector<Rule> rules;
    size_t lineNumber = 0;
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\n', start);
        // The last line may lack a newline; start then moves past the end of the text and the loop
        // stops.
        if (end == std::string_view::npos) end = all.size();
        std::string_view line = all.substr(start, end - start);
        start = end + 1;
        // Counted before comments and blank lines are skipped, so that the number in an error fits
        // the text as an editor shows it.
        ++lineNumber;
        const size_t hash = line.find('#');
        if (hash != std::string_view::npos) line = line.substr(0, hash);
        const auto parts = tokens(line);
        if (parts.empty()) continue;
        auto fail = [&](const char* reason) {
            error = "line " + std::to_string(lineNumber) + ": " + reason;
            return false;
        };
        if (parts.size() < 3) return fail("a rule needs a label, a code and a condition");
        // The label and the code take two parts, so a rule with the full 8 conditions has 10.
        if (parts.size() - 2 > kMaxConditions) return fail("more than 8 conditions");
        if (rules.size() == kMaxRules) return fail("more than 64 rules");
        Rule rule;
        if (parts[0].size() > kMaxLabel ||
            !std::all_of(parts[0].begin(), parts[0].end(), [](char c) {
                return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
            })) {
            return fail("bad label");
        }
        rule.label = std::string(parts[0]);
        // The code is read as a signed number, so "-1" parses and is then turned down by the range
        // check.
        if (!number(parts[1], rule.code) || rule.code < 0 || rule.code > 255) return fail("bad code");
        for (size_t i = 2; i < parts.size(); ++i) {
            const std::string_view part = parts[i];
            const size_t op = part.find_first_of("<>");
            // For "warm>=0.3" op is 4, the name is the first 4 characters and the bound starts at
            // 6. The length test comes before part[op + 1] is read: "warm>" has 5 characters and
            // fails it. "warm>=" passes here, but its empty bound is refused by number.
            if (op == std::string_view::npos || op + 2 > part.size() || part[op + 1] != '=') {
                return fail("a condition reads <statistic>>=<bound> or <statistic><=<bound>");
            }
            Condition condition;
            condition.atLeast = part[op] == '>';
            const std::string_view name = part.substr(0, op);
            const auto* found = std::find_if(std::begin(kStatistics), std::end(kStatistics),
                                             [&](const char* s) { return name == s; });
            if (found == std::end(kStatistics)) return fail("unknown statistic");
            condition.statistic = static_cast<int32_t>(found - std::begin(kStatistics));
            // The negated comparison also refuses "nan", which from_chars accepts and which would
            // pass a plain "below 0" test.
            if (!number(part.substr(op + 2), condition.bound) || !(condition.bound >= 0.0f) ||
                condition.bound > 1.0f) {
                return fail("a bound is a number in [0, 1]");
            }
            rule.conditions.push_back(condition);
        }
        rules.push_back(std::move(rule));
    }
    if (rules.empty()) {
        error = "no rule";
        return false;
    }
    static_assert(kStatisticCount == 9, "every statistic of KyvSceneStats_t has a name");
    mRules = std::move(rules);
    return true;
}

std::vector<KyvSceneMatch_t> KyvSceneRules::match(const KyvSceneStats_t& stats) const {
    std::vector<KyvSceneMatch_t> matches;
    for (const Rule& rule : mRules) {
        const bool holds = std::all_of(rule.conditions.begin(), rule.conditions.end(), [&](const Condition& c) {
            const float value = statisticValue(stats, c.statistic);
            return c.atLeast ? value >= c.bound : value <= c.bound;
        });
        if (!holds) continue;
        // Only the first condition grades the match, the others merely admit it, so reordering
        // conditions in the text changes confidences. There is always a first one, as parse
        // refuses a rule without conditions.
        const Condition& first = rule.conditions.front();
        const float value = statisticValue(stats, first.statistic);
        // For "warm>=0.6" and a value of 0.8, room is 0.4, past is 0.2 and depth 0.5, giving
        // confidence 0.75. For "dark<=0.4" and a value of 0.1, depth is 0.3 / 0.4 = 0.75, giving
        // 0.875.
        const float room = first.atLeast ? 1.0f - first.bound : first.bound;
        const float past = first.atLeast ? value - first.bound : first.bound - value;
        // With ">=1" or "<=0" there is no room past the bound; meeting it is already the extreme
        // and counts as full depth, which avoids dividing by zero.
        const float depth = room > 0.0f ? std::clamp(past / room, 0.0f, 1.0f) : 1.0f;
        // The label is borrowed from the rule, so a later parse on this table leaves the pointer
        // dangling.
        matches.push_back({rule.label.c_str(), rule.code, 0.5f + 0.5f * depth});
    }
    return matches;
}

}  // namespace kyv
