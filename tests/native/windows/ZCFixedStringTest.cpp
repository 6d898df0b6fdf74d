// The fixed-capacity string: cutting at capacity, digit order, formatting,
// the searches' forward-running quirks, editing and index clamping.
#include "ZCFixedString.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// The text as stored, NULs included, and a check that the terminator is there.
std::string text(const ZCFixedStringBase& s)
{
    // The bytes are read through peek(), because c_str() writes the terminator back and would hide
    // a missing one.
    EXPECT_EQ(s.peek()[s.size()], '\0') << "terminator missing";
    EXPECT_LE(s.size(), s.capacity());
    return std::string(s.peek(), s.size());
}

TEST(ZCFixedString, StartsEmptyAndTerminated)
{
    ZCFixedString<4> s;
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(s.size(), 0u);
    EXPECT_EQ(s.capacity(), 4u);
    EXPECT_EQ(s.max_size(), 4u);
    EXPECT_STREQ(s.c_str(), "");
    EXPECT_EQ(ZCFixedStringBase::npos, 0xFFFFFFFFu);
}

TEST(ZCFixedString, AppendsStopAtCapacity)
{
    ZCFixedString<4> s;
    s << "hello";
    EXPECT_EQ(text(s), "hell");
    s << '!';
    EXPECT_EQ(text(s), "hell");
    s.append('x', 3);
    EXPECT_EQ(text(s), "hell");

    const char abc[] = "abc";
    ZCFixedString<4> r;
    r.append('x', 2).append(abc, abc + 3);
    EXPECT_EQ(text(r), "xxab");
}

TEST(ZCFixedString, AppendWithCountCopiesNulsAndNullPointerAppendsNothing)
{
    ZCFixedString<8> s;
    // The count decides how much is copied, so the NUL at index 1 is stored as ordinary text and
    // size() becomes 3.
    s.append("a\0b", 3u);
    EXPECT_EQ(text(s), std::string("a\0b", 3));
    s.append(static_cast<const char*>(nullptr));
    EXPECT_EQ(s.size(), 3u);
    s = static_cast<const char*>(nullptr);
    EXPECT_TRUE(s.empty());
}

// Integers: digits produced low first and turned round, so a value that does
// not fit keeps its lowest-order digits.
struct IntCase {
    const char* name;
    void (*put)(ZCFixedStringBase&);
    const char* expected;
};

class IntegerAppend : public ::testing::TestWithParam<IntCase> {};

TEST_P(IntegerAppend, Capacity4)
{
    ZCFixedString<4> s;
    GetParam().put(s);
    EXPECT_EQ(text(s), GetParam().expected);
}

// With room for 4, 123456 yields 6, 5, 4, 3 and is turned round to 3456. After 'x' only three
// places are left, which gives 456. A minus sign takes its place first, so -12345 ends as -345.
// Words are cut at the other end: false loses its last letter. In base 36 the value 35 is the
// highest digit, Z.
INSTANTIATE_TEST_SUITE_P(
    ZCFixedString, IntegerAppend,
    ::testing::Values(
        IntCase{"Zero", [](ZCFixedStringBase& s) { s << 0; }, "0"},
        IntCase{"Fits", [](ZCFixedStringBase& s) { s << 1234u; }, "1234"},
        IntCase{"LowDigitsKept", [](ZCFixedStringBase& s) { s << 123456; }, "3456"},
        IntCase{"LowDigitsKeptAfterText", [](ZCFixedStringBase& s) { s << 'x' << 123456ull; }, "x456"},
        IntCase{"Negative", [](ZCFixedStringBase& s) { s << -5; }, "-5"},
        IntCase{"NegativeTooLong", [](ZCFixedStringBase& s) { s << static_cast<short>(-12345); }, "-345"},
        IntCase{"Long", [](ZCFixedStringBase& s) { s << -7L; }, "-7"},
        IntCase{"UnsignedLong", [](ZCFixedStringBase& s) { s << 42UL; }, "42"},
        IntCase{"Hex", [](ZCFixedStringBase& s) { s.append_uint(0xBEEF, 16); }, "BEEF"},
        IntCase{"Base36", [](ZCFixedStringBase& s) { s.append_uint(35, 36); }, "Z"},
        IntCase{"Binary", [](ZCFixedStringBase& s) { s.append_uint(5, 2); }, "101"},
        // No digits exist for these bases; division by zero or an endless
        // loop would follow otherwise.
        IntCase{"Base0", [](ZCFixedStringBase& s) { s.append_uint(5, 0); }, ""},
        IntCase{"Base1", [](ZCFixedStringBase& s) { s.append_uint(5, 1); }, ""},
        IntCase{"Base37", [](ZCFixedStringBase& s) { s.append_uint(5, 37); }, ""},
        IntCase{"BoolTrue", [](ZCFixedStringBase& s) { s << true; }, "true"},
        IntCase{"BoolFalse", [](ZCFixedStringBase& s) { s << false; }, "fals"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ZCFixedString, ExtremeIntegers)
{
    ZCFixedString<64> s;
    // INT64_MIN has no positive counterpart, so negating it as a signed value would overflow; the
    // magnitude 9223372036854775808 fits only the unsigned type.
    s << static_cast<long long>(INT64_MIN);
    EXPECT_EQ(text(s), "-9223372036854775808");
    s.clear();
    s << static_cast<unsigned long long>(UINT64_MAX);
    EXPECT_EQ(text(s), "18446744073709551615");
    s.clear();
    s << INT_MIN << ' ' << static_cast<short>(SHRT_MIN);
    EXPECT_EQ(text(s), "-2147483648 -32768");
    s.clear();
    s.append_uint(UINT64_MAX, 16);
    EXPECT_EQ(text(s), "FFFFFFFFFFFFFFFF");
}

TEST(ZCFixedString, HexBinaryPrintsLastByteFirst)
{
    const unsigned char bytes[] = {0x01, 0xAB};
    ZCFixedString<8> s;
    s.append_hex_binary(bytes, 2);
    EXPECT_EQ(text(s), "AB01");

    const unsigned char word[] = {0xEF, 0xBE, 0xAD, 0xDE};
    ZCFixedString<5> cut;
    // Read from the last byte, the word is DEADBEEF. Capacity 5 keeps the leading DEADB, even
    // though that splits a byte after its first digit; append_uint would have kept the low-order
    // end.
    cut.append_hex_binary(word, 4);
    EXPECT_EQ(text(cut), "DEADB");
}

TEST(ZCFixedString, FloatingPointPrecision)
{
    ZCFixedString<64> s;
    s << 1.5;
    EXPECT_EQ(text(s), "1.5000000000");
    s.clear();
    s << 1.5f;
    EXPECT_EQ(text(s), "1.50000");
    s.clear();
    s.append_double_with_precision(-2.25, 1);
    EXPECT_EQ(text(s), "-2.2"); // printf rounds half to even here
    // The scratch holds 31 characters: a longer result is cut there.
    s.clear();
    // With two decimals the full text has 31 digits, a point and two zeros, 34 characters. The cut
    // at 31 leaves just the digits before the point, although the string itself could hold 64.
    s.append_double_with_precision(1e30, 2);
    EXPECT_EQ(s.size(), 31u);
    EXPECT_EQ(text(s), std::string("1000000000000000019884624838656.00").substr(0, 31));
}

TEST(ZCFixedString, Compare)
{
    ZCFixedString<8> s;
    s = "abc";
    EXPECT_EQ(s.compare("abc"), 0);
    // Unequal text has to give exactly -1 or 1, not merely the right sign. A string sorts after
    // its own prefix.
    EXPECT_EQ(s.compare("abd"), -1);
    EXPECT_EQ(s.compare("ab"), 1);
    EXPECT_EQ(s.compare(static_cast<const char*>(nullptr)), 1);
    // Bytes compare as unsigned: 0xE9 sorts after 'z'.
    EXPECT_EQ(s.compare("\xE9"), -1);

    EXPECT_EQ(s.case_insensitive_compare("ABC"), 0);
    EXPECT_LT(s.case_insensitive_compare("ABD"), 0);
    EXPECT_GT(s.case_insensitive_compare("AB"), 0);
    EXPECT_EQ(s.case_insensitive_compare(static_cast<const char*>(nullptr)), 1);

    ZCFixedString<8> t;
    t = "ABC";
    EXPECT_EQ(s.compare(t), 1);
    EXPECT_EQ(s.case_insensitive_compare(t), 0);
}

TEST(ZCFixedString, CompareSeesTextCutByIndexWrite)
{
    // A write through operator[] can clobber the terminator; comparisons and
    // c_str() write it back first.
    ZCFixedString<4> s;
    s = "ab";
    // Index 2 is the terminator's place while the length is 2. The write does not change the
    // length, so the comparison can put the NUL back there and still see "ab".
    s[2] = 'z';
    EXPECT_EQ(s.compare("ab"), 0);
    EXPECT_STREQ(s.c_str(), "ab");
}

TEST(ZCFixedString, Find)
{
    ZCFixedString<16> s;
    s = "banana";
    EXPECT_EQ(s.find('n'), 2u);
    EXPECT_EQ(s.find('x'), ZCFixedStringBase::npos);
    EXPECT_EQ(s.find("ana"), 1u);
    EXPECT_EQ(s.find("nana"), 2u);
    EXPECT_EQ(s.find("banana"), 0u);
    // "na" matches at 2 and again at 4, where the text ends. The search has to give up there and
    // not read on for a 'b'.
    EXPECT_EQ(s.find("nab"), ZCFixedStringBase::npos);
    // An empty needle is not found, unlike with std::string::find, which would return 0.
    EXPECT_EQ(s.find(""), ZCFixedStringBase::npos);
    EXPECT_EQ(s.find("bananas"), ZCFixedStringBase::npos);
    EXPECT_EQ(s.find(static_cast<const char*>(nullptr)), ZCFixedStringBase::npos);
    ZCFixedString<4> empty;
    EXPECT_EQ(empty.find("a"), ZCFixedStringBase::npos);
    EXPECT_EQ(empty.find('\0'), ZCFixedStringBase::npos);
}

struct SetSearchCase {
    const char* name;
    // A member pointer lets one test body drive the four set searches; the arguments are the set
    // and the start position.
    unsigned (ZCFixedStringBase::*search)(const char*, unsigned) const;
    const char* set;
    unsigned pos;
    unsigned expected;
};

class SetSearch : public ::testing::TestWithParam<SetSearchCase> {};

TEST_P(SetSearch, OnBanana)
{
    ZCFixedString<16> s;
    s = "banana";
    const SetSearchCase& c = GetParam();
    EXPECT_EQ((s.*c.search)(c.set, c.pos), c.expected);
}

constexpr unsigned npos = ZCFixedStringBase::npos;
using B = ZCFixedStringBase;

// The letters of banana sit at b0 a1 n2 a3 n4 a5. Running forward from 1, the last search for "b"
// misses the one at 0, where std::string would look backward and return 0. The last letter other
// than 'a' is the n at 4. With an empty set any letter counts as outside it, so a start of 5
// returns 5.
INSTANTIATE_TEST_SUITE_P(
    ZCFixedString, SetSearch,
    ::testing::Values(
        SetSearchCase{"FirstOf", &B::find_first_of, "n", 0, 2},
        SetSearchCase{"FirstOfFromPos", &B::find_first_of, "n", 3, 4},
        SetSearchCase{"FirstOfNone", &B::find_first_of, "xyz", 0, npos},
        SetSearchCase{"FirstOfPosAtLength", &B::find_first_of, "a", 6, npos},
        SetSearchCase{"FirstOfPosPastLength", &B::find_first_of, "a", 100, npos},
        // The "last" searches run forward from pos to the end.
        SetSearchCase{"LastOfRunsForward", &B::find_last_of, "a", 0, 5},
        SetSearchCase{"LastOfFromPos", &B::find_last_of, "b", 1, npos},
        SetSearchCase{"LastOfSet", &B::find_last_of, "bn", 0, 4},
        SetSearchCase{"LastNotOfRunsForward", &B::find_last_not_of, "a", 0, 4},
        SetSearchCase{"LastNotOfAllInSet", &B::find_last_not_of, "abn", 0, npos},
        SetSearchCase{"FirstNotOf", &B::find_first_not_of, "ab", 0, 2},
        SetSearchCase{"FirstNotOfFromPos", &B::find_first_not_of, "n", 3, 3},
        SetSearchCase{"FirstNotOfAllInSet", &B::find_first_not_of, "abn", 0, npos},
        SetSearchCase{"FirstNotOfEmptySet", &B::find_first_not_of, "", 5, 5},
        SetSearchCase{"FirstNotOfPosAtLength", &B::find_first_not_of, "x", 6, npos}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ZCFixedString, SetSearchesDoNotMatchTheSetTerminator)
{
    ZCFixedString<8> s;
    s.append("a\0b", 3u);
    // The NUL at index 1 is text, while the one ending "xyz" is not a member of the set. Confusing
    // the two would return 1 here and pass over index 1 in the next check.
    EXPECT_EQ(s.find_first_of("xyz", 0), npos);
    EXPECT_EQ(s.find_first_not_of("ab", 0), 1u);
}

struct EraseCase {
    const char* name;
    unsigned pos;
    unsigned count;
    const char* expected;
};

class Erase : public ::testing::TestWithParam<EraseCase> {};

TEST_P(Erase, FromAbcdef)
{
    ZCFixedString<8> s;
    s = "abcdef";
    s.erase(GetParam().pos, GetParam().count);
    EXPECT_EQ(text(s), GetParam().expected);
}

// The count is limited to what follows pos. For HugeCount, 2 + 0xFFFFFFFF wraps to 1 in 32 bits,
// so a limit check on that sum would be misled; the count has to be held against the 4 characters
// that remain.
INSTANTIATE_TEST_SUITE_P(ZCFixedString, Erase,
                         ::testing::Values(EraseCase{"Middle", 1, 2, "adef"},
                                           EraseCase{"Head", 0, 1, "bcdef"},
                                           EraseCase{"TailCountClamped", 4, 100, "abcd"},
                                           EraseCase{"HugeCount", 2, 0xFFFFFFFFu, "ab"},
                                           EraseCase{"All", 0, 6, ""},
                                           EraseCase{"CountZero", 2, 0, "abcdef"},
                                           EraseCase{"PosAtLength", 6, 1, "abcdef"},
                                           EraseCase{"PosPastLength", 50, 1, "abcdef"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ZCFixedString, EraseAllOfAndNotOf)
{
    ZCFixedString<16> s;
    s = "a-b_c-d";
    s.erase_all_of("-_");
    EXPECT_EQ(text(s), "abcd");
    s = "x1y22z333";
    s.erase_all_not_of("0123456789");
    EXPECT_EQ(text(s), "122333");
    s.erase_all_not_of("");
    EXPECT_EQ(text(s), "");
}

TEST(ZCFixedString, ReverseAndCase)
{
    ZCFixedString<8> s;
    s = "AbC1x";
    s.reverse();
    EXPECT_EQ(text(s), "x1CbA");
    s.to_upper();
    EXPECT_EQ(text(s), "X1CBA");
    s.to_lower();
    EXPECT_EQ(text(s), "x1cba");

    char range[] = "abcdef";
    // The end pointer is exclusive: indexes 1 to 4, "bcde", become "edcb", while 'a' and 'f' stay
    // put.
    ZCFixedStringBase::reverse(range + 1, range + 5);
    EXPECT_STREQ(range, "aedcbf");
    ZCFixedStringBase::reverse(range, range); // empty range
    EXPECT_STREQ(range, "aedcbf");
}

TEST(ZCFixedString, ResizeClampsAndDoesNotFill)
{
    ZCFixedString<4> s;
    s = "abcd";
    EXPECT_EQ(s.resize(1), 1u); // buffer now a, NUL, c, d
    EXPECT_EQ(text(s), "a");
    // Growing only moves the terminator to index 3, over the 'd', and uncovers what lies before
    // it, the old NUL and 'c'.
    EXPECT_EQ(s.resize(3), 3u);
    EXPECT_EQ(text(s), std::string("a\0c", 3)); // what the buffer held, not filled
    EXPECT_EQ(s.resize(100), 4u);
    EXPECT_EQ(s.size(), 4u);
    EXPECT_EQ(s.peek()[4], '\0');
}

TEST(ZCFixedString, IndexIsClampedToCapacityNotLength)
{
    ZCFixedString<4> s;
    s = "ab";
    // Index 100 is pulled down to 4, the terminator's place, so the reference stays inside the
    // buffer.
    EXPECT_EQ(&s[100], s.peek() + 4);
    EXPECT_EQ(&s[4], s.peek() + 4);
    EXPECT_EQ(&s[3], s.peek() + 3); // past the length, still inside capacity
    s = "abcd";
    const ZCFixedStringBase& c = s;
    EXPECT_EQ(c[0xFFFFFFFFu], '\0');
    EXPECT_EQ(c[1], 'b');
}

TEST(ZCFixedString, AssignmentAndCopies)
{
    ZCFixedString<4> a;
    a = "wxyz";
    ZCFixedString<4> b(a);
    EXPECT_EQ(text(b), "wxyz");

    ZCFixedString<2> small;
    // The cast selects assignment from the base, which works between different capacities and cuts
    // to the destination's 2.
    small = static_cast<const ZCFixedStringBase&>(a);
    EXPECT_EQ(text(small), "wx");
    small = 'q';
    EXPECT_EQ(text(small), "q");
    small.assign("hello", 1u);
    EXPECT_EQ(text(small), "h");
    small.assign("abc");
    EXPECT_EQ(text(small), "ab");

    // Copy assignment also copies the raw bytes behind the terminator.
    ZCFixedString<4> c;
    // This puts a NUL over 'x' and leaves "yz" at indexes 2 and 3 for the copy to carry over.
    a.resize(1);
    c = a;
    EXPECT_EQ(text(c), "w");
    EXPECT_EQ(std::memcmp(c.peek() + 2, "yz", 2), 0);

    ZCFixedString<4>& same = c; // self-assignment changes nothing
    c = same;
    EXPECT_EQ(text(c), "w");
    ZCFixedStringBase& base = c;
    // The same holds through the base: emptying the destination before copying would destroy the
    // source.
    base = static_cast<const ZCFixedStringBase&>(same);
    EXPECT_EQ(text(c), "w");
}

TEST(ZCFixedString, AppendingAStringToItselfDoublesIt)
{
    ZCFixedString<8> s;
    s = "abc";
    // Source and destination share one buffer, and the first character written lands on the
    // source's terminator. The length therefore has to be taken before copying, or the end would
    // keep moving away.
    s << s;
    EXPECT_EQ(text(s), "abcabc");
    s << s;
    EXPECT_EQ(text(s), "abcabcab");

    ZCFixedString<8> t;
    t = "xy";
    s = "12";
    s << t << '-' << t;
    EXPECT_EQ(text(s), "12xy-xy");
}

TEST(ZCFixedString, BaseWorksOnACallersBuffer)
{
    // Derived only to reach the protected destructor, as a caller's own
    // string class would.
    struct OnBuffer : ZCFixedStringBase {
        // n is the capacity without the terminator, so the buffer must hold n + 1 bytes: 6 for the
        // 5 used below.
        explicit OnBuffer(char* b, unsigned n) : ZCFixedStringBase(b, n) {}
    };
    char buffer[6];
    // The filler makes the check of buffer[0] prove that the constructor itself writes the
    // terminator.
    std::memset(buffer, 'x', sizeof buffer);
    OnBuffer s(buffer, 5);
    EXPECT_EQ(buffer[0], '\0');
    s << "abcdefgh";
    EXPECT_STREQ(buffer, "abcde");
}

} // namespace
