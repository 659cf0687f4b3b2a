// Tests of the configuration-document text maps and the relighting list.
#include "KyvCoreMaps.h"

#include <optional>
#include <string>
#include <unordered_map>

#include <gtest/gtest.h>

namespace kyv {
namespace {

// Checks the text maps and the relighting list of KyvCoreMaps.h against literal values, so that a
// changed number or spelling fails here. Each case names its map through this enum, and one helper
// turns that name into a lookup with a single result type, whatever value type the map holds. The
// relighting list is checked apart from the maps, by size and position.
enum class MapId { SkipPattern, NoiseReduction, EdgeMode, BgProcessTarget };

// Unknown text gives nullopt rather than a number, so it stays distinct from a text that maps to
// 0, such as "off".
std::optional<int32_t> lookUp(MapId map, const std::string& text) {
    auto find = [&](const auto& table) -> std::optional<int32_t> {
        auto it = table.find(text);
        if (it == table.end()) return std::nullopt;
        return static_cast<int32_t>(it->second);
    };
    switch (map) {
        case MapId::SkipPattern: return find(sSkipPatternJsonMap);
        case MapId::NoiseReduction: return find(sNoiseReductionModeJsonMap);
        case MapId::EdgeMode: return find(sEdgeModeJsonMap);
        case MapId::BgProcessTarget: return find(sBgProcessTargetMap);
    }
    return std::nullopt;
}

struct TextCase {
    MapId map;
    const char* text;
    std::optional<int32_t> expected;
};

TEST(KyvCoreMapsTest, Lookup_WhenDocumentText_GivesItsValueOrNothing) {
    // Near misses expect nothing: "Smart" differs from "smart" only in case, and "minimal" is a
    // noise reduction text but not an edge text.
    const TextCase cases[] = {
        {MapId::SkipPattern, "default", 0},     {MapId::SkipPattern, "no-skip", 1},
        {MapId::SkipPattern, "skip-1", 2},      {MapId::SkipPattern, "skip-2", 3},
        {MapId::SkipPattern, "skip-3", 4},      {MapId::SkipPattern, "smart", 5},
        {MapId::SkipPattern, "Smart", std::nullopt},
        {MapId::NoiseReduction, "off", 0},      {MapId::NoiseReduction, "fast", 1},
        {MapId::NoiseReduction, "high-quality", 2},
        {MapId::NoiseReduction, "minimal", 3},  {MapId::NoiseReduction, "zsl", 4},
        {MapId::EdgeMode, "off", 0},            {MapId::EdgeMode, "fast", 1},
        {MapId::EdgeMode, "high-quality", 2},   {MapId::EdgeMode, "zsl", 3},
        {MapId::EdgeMode, "minimal", std::nullopt},
        {MapId::BgProcessTarget, "normal", 0},  {MapId::BgProcessTarget, "bg-thread", 1},
        {MapId::BgProcessTarget, "bg-service", 2},
        {MapId::BgProcessTarget, "bg_service", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lookUp(c.map, c.text), c.expected) << "map " << static_cast<int>(c.map)
                                                     << " text " << c.text;
    }
    // The sizes catch an added entry, which the cases above would not notice.
    EXPECT_EQ(sSkipPatternJsonMap.size(), 6u);
    EXPECT_EQ(sNoiseReductionModeJsonMap.size(), 5u);
    EXPECT_EQ(sEdgeModeJsonMap.size(), 4u);
    EXPECT_EQ(sBgProcessTargetMap.size(), 3u);
}

TEST(KyvCoreMapsTest, RelightingList_WhenRead_GivesCaptureThenPreview) {
    // A list of another size ends the test here, before the indexing below could read past its
    // end.
    ASSERT_EQ(sRelightingAlgorithms.size(), 2u);
    EXPECT_EQ(sRelightingAlgorithms[0], 18);
    EXPECT_EQ(sRelightingAlgorithms[1], 32);
}

}  // namespace
}  // namespace kyv
