// Tests of the per-imager choice of object and list members.
#include "KyvJsonNodes.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

namespace kyv {
namespace {

// One parsed document supplies a plain object, lists of different shapes and a number, and both
// lookups are asked for its members at several imager indexes. Each returned node is folded into a
// single integer, so objects, lists, empty lists and null share one expected column.
TEST(KyvJsonNodesTest, AtImager_WhenMemberFormVaries_PicksPlainOrPerImagerNode) {
    rapidjson::Document doc;
    doc.Parse(R"({
        "obj": {"v": 1},
        "objs": [{"v": 10}, {"v": 11}],
        "list": [{"v": 20}, {"v": 21}],
        "lists": [[{"v": 30}], [{"v": 31}, {"v": 32}]],
        "empty": [],
        "num": 5
    })");
    ASSERT_FALSE(doc.HasParseError());
    auto firstV = [](const rapidjson::Value* v) {
        if (v == nullptr) return -1;
        if (v->IsObject()) return (*v)["v"].GetInt();
        // Emptiness is tested first because an empty list has no element 0 to read. With "lists"
        // at imager 1 the node holds 31 and 32, so the result is 31 * 100 + 2 = 3102.
        return v->Empty() ? 0 : (*v)[0]["v"].GetInt() * 100 + static_cast<int>(v->Size());
    };
    struct Case {
        bool object;
        const char* key;
        int imager;
        int expected;  // "v" of the object or 100 * first "v" + size of the list; -1 null, 0 empty
    } cases[] = {
        {true, "obj", 0, 1},      {true, "obj", -1, 1},     {true, "objs", 1, 11},
        {true, "objs", 2, -1},    {true, "objs", -1, -1},   {true, "num", 0, -1},
        {true, "missing", 0, -1}, {false, "list", 1, 2002}, {false, "lists", 0, 3001},
        {false, "lists", 1, 3102}, {false, "lists", 2, -1}, {false, "empty", 0, 0},
        {false, "obj", 0, -1},    {false, "num", 0, -1},
    };
    for (const Case& c : cases) {
        const rapidjson::Value* v = c.object ? KyvJsonNodes::objectAtImager(doc, c.key, c.imager)
                                             : KyvJsonNodes::arrayAtImager(doc, c.key, c.imager);
        EXPECT_EQ(firstV(v), c.expected) << c.key << " imager " << c.imager;
    }
    // RapidJSON's member lookup requires an object, so a root of another type has to give null
    // before that lookup is reached.
    rapidjson::Value notObject(rapidjson::kArrayType);
    EXPECT_EQ(KyvJsonNodes::objectAtImager(notObject, "obj", 0), nullptr);
}

}  // namespace
}  // namespace kyv
