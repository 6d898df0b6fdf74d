// The whole-state text on its own, without an algorithm: what the writer
// gives, what the reader takes and the limits it holds the states to.
#include "PresetChunkText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Three parameters: 1001 states, a two-state toggle, one with no states.
const std::vector<int32_t> kNumStates = {1001, 2, 0};

bool read(const std::string& text, sPresetChunkStates& chunk)
{
    return ParsePresetChunkText(text.data(), text.size(), kNumStates, chunk);
}

} // namespace

TEST(PresetChunkText, WritesBothSetupsOrTheActiveOneAndReadsThemBack)
{
    sPresetChunkStates both;
    both.active = eSetupB;
    both.present[0] = both.present[1] = true;
    both.states[0] = {1000, 1, -1};
    both.states[1] = {0, 0, 0};
    const std::string text = BuildPresetChunkText(both, kNumStates.size());
    EXPECT_EQ(text, "ZerlaChunk 1 3\nactive B\nA 1000 1 -1\nB 0 0 0\n");
    sPresetChunkStates back;
    ASSERT_TRUE(read(text, back));
    EXPECT_EQ(back.active, eSetupB);
    EXPECT_TRUE(back.present[0] && back.present[1]);
    EXPECT_EQ(back.states[0], both.states[0]);
    EXPECT_EQ(back.states[1], both.states[1]);

    sPresetChunkStates one = both;
    one.present[0] = false;
    ASSERT_TRUE(read(BuildPresetChunkText(one, kNumStates.size()), back));
    EXPECT_FALSE(back.present[0]);
    EXPECT_EQ(back.states[1], one.states[1]);
}

TEST(PresetChunkText, RefusesStatesOutsideEachParametersRange)
{
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {"ZerlaChunk 1 3\nactive A\nA 1000 1 0\n", true},
        {"ZerlaChunk 1 3\nactive A\nA 1001 1 0\n", false},
        {"ZerlaChunk 1 3\nactive A\nA 0 2 0\n", false},
        {"ZerlaChunk 1 3\nactive A\nA 0 0 1\n", false}, // no states: 0 or -1 only
        {"ZerlaChunk 1 3\nactive A\nA -1 -1 -1\n", true},
        {"ZerlaChunk 1 3\nactive A\nB 0 0 0\n", false}, // the inactive setup alone
        {"ZerlaChunk 1 2\nactive A\nA 0 0\n", false},    // another parameter count
    };
    for (const Case& c : cases) {
        sPresetChunkStates chunk;
        EXPECT_EQ(read(c.text, chunk), c.ok) << c.text;
    }
    sPresetChunkStates chunk;
    EXPECT_FALSE(ParsePresetChunkText(nullptr, 5, kNumStates, chunk));
    const std::string longText(kPresetChunkTextMax + 1, ' ');
    EXPECT_FALSE(read(longText, chunk));
}
