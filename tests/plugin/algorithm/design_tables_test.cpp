// The tables envelope changes read instead of computing: every entry must be
// bit for bit what the direct computation gives, for every state of every
// parameter of the shipped parameter list, or the words would move.
#include "alg_support.h"

#include "K3Design.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <tuple>
#include <vector>

namespace {

using namespace k3;

// Compares the object representation rather than the value: 0.0 and -0.0 differ, and a NaN matches
// a NaN with the same bits, which == would report the other way round. Padding bytes in T would
// count as well.
template <class T>
bool sameBits(const T& a, const T& b)
{
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(DesignTables, StateTablesHoldTheScaleOfEveryState)
{
    for (uint32_t code : {kCodeNIDS, kCodeNSHS, kCodeMSXS, kCodeK348}) {
        auto alg = algtest::make(code, code == kCodeK348 ? kHostDSP : kHostNative);
        ASSERT_TRUE(alg);
        for (int i = 0; i < alg->GetNumParams(); ++i) {
            const sCONTROL_PARAM& p = *alg->GetParam(i);
            if (!p.stateToReal) {
                // A parameter without a scale function must not carry a table either; there is
                // nothing further to compare for it.
                EXPECT_TRUE(p.realOfState.empty()) << p.name;
                continue;
            }
            // The table is indexed by state, so its length is settled before single entries are
            // compared.
            ASSERT_EQ(p.realOfState.size(), size_t(p.NumStates())) << p.name;
            for (int32_t s = 0; s < p.NumStates(); ++s)
                ASSERT_TRUE(sameBits(p.StateToRealWorld(s), p.stateToReal(s, p.scale))) << p.name << " state " << s;
        }
    }
}

// Ignores the scale, so its results are easy to tell by hand: state 7 gives 3.5 and state 9 gives
// 4.5.
double halfOfState(int32_t s, const sSCALE_INFO&)
{
    return s * 0.5;
}

TEST(DesignTables, StateTableStepsAsideForAnotherScaleFunction)
{
    auto alg = algtest::make(kCodeNIDS);
    sCONTROL_PARAM& p = *alg->GetParam(PARAM_SF);
    // Swapping the function pointer leaves realOfState filled from the former function.
    // StateToRealWorld must notice that and call the new one instead of reading the stale entry.
    p.stateToReal = halfOfState;
    EXPECT_EQ(p.StateToRealWorld(7), 3.5);
    // The second route to a real-world value: the state is stored directly, and the update has to
    // convert it without the stale table too.
    p.state[eSetupA] = 9;
    EXPECT_EQ(p.UpdateRealWorldFromState(eSetupA), 4.5);
}

// The real-world values of every state of `param`.
std::vector<double> statesOf(const cALGORITHM& alg, int param)
{
    // Copies the table itself, so element s is the value of state s; a parameter without a scale
    // function would give an empty list.
    const sCONTROL_PARAM& p = *alg.GetParam(param);
    return std::vector<double>(p.realOfState.begin(), p.realOfState.end());
}

TEST(DesignTables, TabulatedDesignsEqualDirectDesigns)
{
    auto alg = algtest::make(kCodeNIDS);
    const DesignTables* tables = designTables();
    // A null table pointer selects the direct computation, so with null here the comparisons below
    // would set direct against direct and prove nothing.
    ASSERT_NE(tables, nullptr);
    // Every state of each tabulated parameter is in its table.
    EXPECT_EQ(tables->volume.size(), 1001u);
    EXPECT_EQ(tables->rotation.size(), 1001u);
    EXPECT_EQ(tables->shuffle.size(), 1001u);
    EXPECT_EQ(tables->frequency.size(), 1001u);
    EXPECT_EQ(tables->trim.size(), 1001u);

    // The loop below indexes these lists up to 1000, so each needs at least 1001 entries.
    const std::vector<double> volume = statesOf(*alg, PARAM_VOL), width = statesOf(*alg, PARAM_WIDTH),
                              rotation = statesOf(*alg, PARAM_ROTATION), asymmetry = statesOf(*alg, PARAM_ASYMMETRY),
                              shuffle = statesOf(*alg, PARAM_SHUFFLE), frequency = statesOf(*alg, PARAM_SF),
                              trim = statesOf(*alg, PARAM_BASE_TRIM);
    // Each state of every input, the others walking their ranges at other
    // paces; plus values no state gives (computed directly either way).
    for (size_t s = 0; s < 1001; ++s) {
        MatrixInputs in;
        in.volumeDb = volume[s];
        in.width = width[(s * 7) % 1001];
        in.rotationDeg = rotation[(s * 13) % 1001];
        in.asymmetryDeg = asymmetry[(s * 31) % 1001];
        // The two flags pass through all four combinations every six states: s = 0 inverts only, 1
        // is mid/side only, 2 is neither, 3 is both.
        in.msInput = s % 2;
        in.invertLeft = s % 3 == 0;
        for (const auto& [scale, imager, native] :
             {std::tuple{0.125, false, true}, std::tuple{1.0, true, true}, std::tuple{0.125, false, false}}) {
            ASSERT_TRUE(sameBits(designMatrix(in, scale, imager, native, tables),
                                 designMatrix(in, scale, imager, native, nullptr)))
                << "state " << s;
            // The first design used the rotation at stride 13; the other two use state s itself.
            // For s = 1 that is state 13, then state 1.
            in.rotationDeg = rotation[s];
        }
        // Each of the three inputs takes one turn with the plain index s, which sweeps all its
        // 1001 states. Strides 7 and 13 divide 1001 and would reach only 143 and 77 of them.
        for (const auto& [S, F, T] : {std::tuple{shuffle[s], frequency[(s * 7) % 1001], trim[(s * 13) % 1001]},
                                      std::tuple{shuffle[(s * 31) % 1001], frequency[s], trim[(s * 7) % 1001]},
                                      std::tuple{shuffle[(s * 13) % 1001], frequency[(s * 31) % 1001], trim[s]}})
            ASSERT_TRUE(sameBits(designShelves(S, F, T, tables), designShelves(S, F, T, nullptr))) << "state " << s;
    }
    for (double off : {-24.05, 0.123456789, 1e300, -0.0}) {
        MatrixInputs in;
        in.volumeDb = in.rotationDeg = off;
        EXPECT_TRUE(sameBits(designMatrix(in, 0.125, false, true, tables), designMatrix(in, 0.125, false, true, nullptr)));
        // For 1e300 the square overflows and the first argument is infinity, which a bit
        // comparison still handles. For -0.0 the first two arguments become exactly 1.0 and 350.0,
        // while the third stays negative zero.
        EXPECT_TRUE(sameBits(designShelves(1.0 + off * off, 350.0 + off, off, tables),
                             designShelves(1.0 + off * off, 350.0 + off, off, nullptr)));
    }
}

// Doubling keeps the sign of zero, so a lookup that confused 0.0 with -0.0 would return the wrong
// bits.
double twice(double v)
{
    return 2.0 * v;
}

TEST(DesignTables, TermTableFindsExactlyTheValuesItWasMadeFrom)
{
    // Duplicates kept once; 0.0 and -0.0 are different values.
    const double values[] = {1.5, -0.0, 1.5, 3.25, 0.0};
    static TermTable<double> table; // large: not on the stack
    table.build(values, std::size(values), twice);
    EXPECT_EQ(table.size(), 4u);
    for (double v : {1.5, 3.25, 0.0, -0.0}) {
        const double* hit = table.find(v);
        ASSERT_NE(hit, nullptr) << v;
        EXPECT_TRUE(sameBits(*hit, twice(v))) << v;
    }
    // Near misses: the first is the next double above 1.5, 2.0 lies between two stored values, and
    // -1.5 differs from a stored one in its sign bit alone.
    for (double v : {1.5000000000000002, 2.0, -1.5})
        EXPECT_EQ(table.find(v), nullptr) << v;
}

} // namespace
