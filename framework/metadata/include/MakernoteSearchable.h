// MakernoteSearchable: maker note 0x7116, a JSON object of the machine-learning results of a capture.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "KyvMakernote.h"
#include "Kyv_Model_Results_t.h"

namespace kyv {

// Filled by one thread: add, then finalize, then KyvVendorData::add.
class MakernoteSearchable : public KyvMakernote {
public:
    MakernoteSearchable() : KyvMakernote(KYV_MN_SEARCHABLE) {}

    // Appends the member "ml-results":[<run>,...] with the JSON of each
    // model run in list order (Kyv_Model_Results_t::toJson); null entries
    // are left out. An empty list adds nothing.
    void add(const std::vector<std::shared_ptr<Kyv_Model_Results_t>>& results);
    // Sets the tag's text: the members in order, separated by commas, in one
    // pair of braces ("{}" without any). Answers setString's status.
    int finalize();
    // Members added so far.
    size_t getMemberCount() const { return mMembers.size(); }

private:
    std::vector<std::string> mMembers;
};

}  // namespace kyv
