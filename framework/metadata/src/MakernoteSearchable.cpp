// MakernoteSearchable: the "ml-results" members and the tag's JSON text.
#include "MakernoteSearchable.h"

namespace kyv {

// Collects JSON members as text in add() and joins them with commas inside one pair of braces in
// finalize(), which returns the result of setString().
void MakernoteSearchable::add(const std::vector<std::shared_ptr<Kyv_Model_Results_t>>& results) {
    if (results.empty()) return;
    std::string member = "\"ml-results\":[";
    bool first = true;
    for (const auto& run : results) {
        // Null runs are skipped, so the comma depends on a flag, not the index.
        if (!run) continue;
        if (!first) member += ",";
        member += run->toJson();
        first = false;
    }
    member += "]";
    mMembers.push_back(std::move(member));
}

int MakernoteSearchable::finalize() {
    std::string text = "{";
    for (size_t i = 0; i < mMembers.size(); ++i) {
        if (i > 0) text += ",";
        text += mMembers[i];
    }
    text += "}";
    return setString(text);
}

}  // namespace kyv
