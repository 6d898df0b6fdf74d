// The call contract as every library keeps it: early returns that change
// nothing, the caller's MXCSR given back, the denormal classes, aliasing of
// input and output, identical libraries of one class, and the export table.
#include <gtest/gtest.h>

#include <elf.h>
#include <link.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <set>

#include "KernelLibrary.h"

using namespace k3test;

namespace {

uint32_t readMxcsr()
{
    // stmxcsr can store only to memory, hence the "m" constraint; the ldmxcsr counterpart below
    // has the same restriction.
    uint32_t v;
    __asm__ __volatile__("stmxcsr %0" : "=m"(v));
    return v;
}

// Setting a bit the processor does not support raises a fault, so callers must check
// processorHasDaz before passing a value with the DAZ bit.
void writeMxcsr(uint32_t v)
{
    __asm__ __volatile__("ldmxcsr %0" : : "m"(v));
}

bool processorHasDaz()
{
    // fxsave needs a 512-byte area aligned to 16 bytes. The mask of supported MXCSR bits lies at
    // byte 28, and bit 6 (0x40) stands for DAZ. Processors that report a zero mask lack DAZ, so
    // the same test gives the right answer for them.
    alignas(16) unsigned char area[512] = {};
    __asm__ __volatile__("fxsave %0" : "=m"(area) : : "memory");
    uint32_t mask;
    std::memcpy(&mask, area + 28, 4);
    return (mask & 0x40) != 0;
}

// Runs `f` with MXCSR set to `mxcsr`, returns MXCSR as the call left it, and
// puts the test's own value back.
template <typename F>
uint32_t mxcsrAfter(uint32_t mxcsr, F f)
{
    const uint32_t own = readMxcsr();
    writeMxcsr(mxcsr);
    f();
    // Read before the test's own value goes back; once that is loaded, what the call left behind
    // is lost.
    const uint32_t after = readMxcsr();
    writeMxcsr(own);
    return after;
}

// Names each test instance after its library. GoogleTest accepts only letters, digits and
// underscores here, so library names must keep to those.
std::string libraryName(const testing::TestParamInfo<LibraryInfo>& info)
{
    return info.param.name;
}

// Runs every contract test once per Linux library. The library is loaded anew for each test and
// released with the fixture, so no test sees what another one did to it.
class Contract : public testing::TestWithParam<LibraryInfo> {
protected:
    void SetUp() override { lib_ = std::make_unique<KernelLibrary>(libraryPath(GetParam().name)); }
    const KernelLibrary& lib() const { return *lib_; }
    DenormalClass cls() const { return GetParam().cls; }

private:
    std::unique_ptr<KernelLibrary> lib_;
};

Words randomWords(size_t n, std::mt19937& rng)
{
    // Every word is filled as a float. Words that a kernel reads as integers have to be
    // overwritten by the caller, as the tests do for words 11 and 12 of Kernel::Req.
    Words w(n);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    for (size_t i = 0; i < n; ++i)
        w.setFloat(i, d(rng));
    return w;
}

// --- early returns ----------------------------------------------------------

struct EarlyReturn {
    const char* what;
    int32_t channels;
    int32_t frames;
    int32_t format;
};

TEST_P(Contract, EarlyReturnsChangeNothingAndRestoreMxcsr)
{
    // Each row gives a reason to return at once: too few channels, no frames or a format that is
    // not processed. The last row asks for six channels while only two buffer records exist, so
    // the call must return before it looks at the others.
    const EarlyReturn cases[] = {
        {"mono", 1, 16, K3_FORMAT_FLOAT32},
        {"zero frames", 2, 0, K3_FORMAT_FLOAT32},
        {"negative frames", 2, -5, K3_FORMAT_FLOAT32},
        {"format 2", 2, 16, 2},
        {"format 0", 2, 16, 0},
        {"format 4", 2, 16, 4},
        {"six channels, format 2", 6, 16, 2},
    };
    std::mt19937 rng(7);
    for (const auto& kernel : kernels()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(kernel.symbol) + ": " + c.what);
            std::vector<float> buf(64);
            for (auto& v : buf)
                v = std::uniform_real_distribution<float>(-1, 1)(rng);
            const std::vector<float> bufBefore = buf;
            Words coefs = randomWords(kernel.coefs, rng);
            Words states = randomWords(kernel.states, rng);
            const Words statesBefore = states;
            const int32_t format = c.format;
            // The two records describe interleaved stereo: both step by 2, and the second starts
            // one float later. They serve as input and output alike, so a stray write would show
            // up in buf.
            ZerlaSoundBuf rec[2] = {{buf.data(), 2, format, 0, 0}, {buf.data() + 1, 2, format, 0, 0}};
            int32_t produced = c.frames;
            // The first value has no sticky flag raised, so it exposes any flag the call raises.
            // The second has all six flags up and rounding toward zero, so it exposes flags or
            // rounding modes that get cleared.
            for (uint32_t mxcsr : {0x1F80u, 0x7FBFu}) {
                const uint32_t after = mxcsrAfter(mxcsr, [&] {
                    lib()[kernel.id](rec, c.channels, c.frames, rec, 2, &produced, coefs.data(), states.data(),
                                     nullptr, 0);
                });
                EXPECT_EQ(after, mxcsr);
            }
            EXPECT_EQ(buf, bufBefore);
            EXPECT_EQ(states.w, statesBefore.w);
            // The frame count passed in must still be there: an early return does not write to
            // produced either.
            EXPECT_EQ(produced, c.frames);
        }
        // Nothing is dereferenced on these paths, whatever the pointers hold.
        lib()[kernel.id](nullptr, 1, 16, nullptr, 1, nullptr, nullptr, nullptr, nullptr, 0);
        lib()[kernel.id](nullptr, 2, 0, nullptr, 2, nullptr, nullptr, nullptr, nullptr, 0);
        lib()[kernel.id](nullptr, 2, -1, nullptr, 2, nullptr, nullptr, nullptr, nullptr, 0);
    }
}

// --- the floating-point environment ----------------------------------------

TEST_P(Contract, ProcessingGivesTheCallersMxcsrBack)
{
    const bool daz = processorHasDaz();
    // Default; round toward zero with every flag raised; FTZ and DAZ already on.
    std::vector<uint32_t> callers = {0x1F80u, 0x7FBFu, 0x9FC0u};
    // Loading the DAZ bit on a processor without it would fault, so that value is dropped. It must
    // therefore stay last in the list.
    if (!daz)
        callers.pop_back();
    std::mt19937 rng(11);
    for (const auto& kernel : kernels()) {
        for (uint32_t mxcsr : callers) {
            for (int format : {K3_FORMAT_FLOAT32, K3_FORMAT_INT16}) {
                SCOPED_TRACE(std::string(kernel.symbol) + " from MXCSR " + std::to_string(mxcsr));
                std::vector<float> f(2 * 40, 0.3f);
                std::vector<int16_t> s(2 * 40, 1234);
                // Words 11 and 12 of Kernel::Req are set as integers elsewhere in this file;
                // random float bits there would turn into wild integer values.
                Words coefs = kernel.id == Kernel::Req ? Words(kernel.coefs) : randomWords(kernel.coefs, rng);
                Words states(kernel.states);
                const uint32_t after = mxcsrAfter(mxcsr, [&] {
                    if (format == K3_FORMAT_FLOAT32)
                        runInPlace(lib()[kernel.id], f, coefs, states);
                    else
                        runInPlace(lib()[kernel.id], s, coefs, states);
                });
                // Classes that switch flushing on have to put the whole register back, flags
                // included. For the others the low six bits (0x3F), the sticky exception flags,
                // are masked out of the comparison.
                if (flushesToZero(cls()))
                    EXPECT_EQ(after, mxcsr);
                else // these classes leave MXCSR alone: only the sticky flags may have risen
                    EXPECT_EQ(after & ~0x3Fu, mxcsr & ~0x3Fu);
            }
        }
    }
}

// Inside the call the FTZ classes flush a denormal product, and the FTZ/DAZ
// class (on a processor with DAZ) reads a denormal coefficient as zero.
TEST_P(Contract, DenormalsInsideTheCall)
{
    Words states(1);
    // The product is 1e-20 * 1e-20 = 1e-40, below the smallest normal float of about 1.18e-38.
    // Both factors are normal, so only flushing of results can turn it into zero.
    std::vector<float> product = {1e-20f, 0.5f};
    runInPlace(lib()[Kernel::MS], product, Words{1e-20f, 0.0f, -1.0f}, states);
    if (flushesToZero(cls()))
        EXPECT_EQ(product[0], 0.0f);
    else
        EXPECT_NEAR(product[0], 1e-40f, 1e-44f);

    // Here the coefficient 1e-39 is itself denormal, but 2^30 lifts the product to about 1.07e-30,
    // a normal number. FTZ alone would therefore keep it; a zero result can come only from DAZ.
    std::vector<float> coef = {0x1p30f, 0.5f};
    runInPlace(lib()[Kernel::MS], coef, Words{1e-39f, 0.0f, -1.0f}, states);
    if (cls() == DenormalClass::FtzDaz && processorHasDaz())
        EXPECT_EQ(coef[0], 0.0f);
    else
        EXPECT_FLOAT_EQ(coef[0], 1e-39f * 0x1p30f);
}

// A float input of 1e-38: the offset classes process 1e-38 + 1e-30, the plain
// class 1e-38 itself.
TEST_P(Contract, TinyInputAndTheOffset)
{
    // The plain library serves as the reference: its results for an input shifted by hand are what
    // an offset class must give for the unshifted input.
    KernelLibrary plain(libraryPath("k3dsp_linux_generic_mc"));
    auto shuffle = [](K3ProcessFunc f, float x) {
        std::vector<float> buf = {x, x};
        Words states(10);
        runInPlace(f, buf, neutralShuffler(), states);
        return buf;
    };
    const std::vector<float> out = shuffle(lib()[Kernel::SH], 1e-38f);
    if (hasInputOffset(cls())) {
        // In float precision the sum rounds to 1e-30, because 1e-38 is too small to change its
        // last bit. The denormal input thus becomes a normal one.
        const float shifted = 1e-38f + 1e-30f;
        EXPECT_EQ(out, shuffle(plain[Kernel::SH], shifted));
    } else {
        EXPECT_NEAR(out[0], 1e-38f, 1e-44f);
        EXPECT_NEAR(out[1], 1e-38f, 1e-44f);
        // The result must also differ from the shifted one, which shows that this class adds no
        // offset.
        EXPECT_NE(out, shuffle(plain[Kernel::SH], 1e-38f + 1e-30f));
    }
}

// --- aliasing -----------------------------------------------------------------

// In place, and output trailing the input by whole frames of the same buffer
// (delay compensation), give what separate buffers give.
TEST_P(Contract, InPlaceAndTrailingOutputMatchSeparateBuffers)
{
    // An odd frame count leaves a remainder after any loop that handles two or four frames at a
    // time, so the tail is covered as well.
    constexpr int kFrames = 37;
    constexpr int kLag = 3;
    std::mt19937 rng(5);
    for (const auto& kernel : kernels()) {
        SCOPED_TRACE(kernel.symbol);
        Words coefs = randomWords(kernel.coefs, rng);
        if (kernel.id == Kernel::Req)
            coefs.setInt(11, 300).setInt(12, -256);
        // Kept constant and copied for each of the three runs, because a call updates the states
        // it is given.
        const Words states0 = randomWords(kernel.states, rng);
        std::vector<float> in(2 * kFrames);
        for (auto& v : in)
            v = std::uniform_real_distribution<float>(-1, 1)(rng);

        // Input and output always get their own records, even when both point at the same samples,
        // so the runs differ only in how the sample memory overlaps.
        auto call = [&](float* src, float* dst, Words& states) {
            ZerlaSoundBuf i[2] = {{src, 2, K3_FORMAT_FLOAT32, 0, 0}, {src + 1, 2, K3_FORMAT_FLOAT32, 0, 0}};
            ZerlaSoundBuf o[2] = {{dst, 2, K3_FORMAT_FLOAT32, 0, 0}, {dst + 1, 2, K3_FORMAT_FLOAT32, 0, 0}};
            int32_t produced = kFrames;
            lib()[kernel.id](i, 2, kFrames, o, 2, &produced, coefs.data(), states.data(), nullptr, 0);
        };

        std::vector<float> src = in, separate(2 * kFrames);
        Words sepStates = states0;
        call(src.data(), separate.data(), sepStates);
        EXPECT_EQ(src, in) << "separate input must stay untouched";

        std::vector<float> inPlace = in;
        Words ipStates = states0;
        call(inPlace.data(), inPlace.data(), ipStates);
        EXPECT_EQ(inPlace, separate);
        EXPECT_EQ(ipStates.w, sepStates.w);

        // Six floats of lead-in are followed by 74 of input, 80 in all. Input is read from index 6
        // and output written from index 0, so each frame written covers a frame of input read
        // three frames earlier. Output ends at index 73, and the last six floats must still hold
        // the input's final three frames.
        std::vector<float> trailing(2 * kLag, 0.0f);
        trailing.insert(trailing.end(), in.begin(), in.end());
        Words trStates = states0;
        call(trailing.data() + 2 * kLag, trailing.data(), trStates);
        EXPECT_EQ(std::vector<float>(trailing.begin(), trailing.begin() + 2 * kFrames), separate);
        EXPECT_EQ(std::vector<float>(trailing.begin() + 2 * kFrames, trailing.end()),
                  std::vector<float>(in.end() - 2 * kLag, in.end()))
            << "the last frames' input is left where it was";
        EXPECT_EQ(trStates.w, sepStates.w);
    }
}

// --- libraries of one class -------------------------------------------------

TEST(KernelLibraries, OneClassGivesBitIdenticalBlocks)
{
    KernelLibrary a(libraryPath("k3dsp_linux_p4a"));
    KernelLibrary b(libraryPath("k3dsp_linux_p4b"));
    KernelLibrary c(libraryPath("k3dsp_linux_p4c"));
    std::mt19937 rng(3);
    for (const auto& kernel : kernels()) {
        SCOPED_TRACE(kernel.symbol);
        Words coefs = randomWords(kernel.coefs, rng);
        if (kernel.id == Kernel::Req)
            coefs.setInt(11, 1000).setInt(12, -1);
        std::vector<float> f(2 * 999);
        std::vector<int16_t> s(2 * 999);
        // Values up to 1.2 go beyond full scale, so the comparison also covers input outside the
        // range of -1 to 1.
        for (auto& v : f)
            v = std::uniform_real_distribution<float>(-1.2f, 1.2f)(rng);
        // The cast keeps the low 16 bits, which spreads the samples over the whole int16 range.
        for (auto& v : s)
            v = static_cast<int16_t>(rng());
        std::vector<float> fOut[3];
        std::vector<int16_t> sOut[3];
        std::vector<uint32_t> st[3];
        const KernelLibrary* libs[3] = {&a, &b, &c};
        for (int i = 0; i < 3; ++i) {
            Words states(kernel.states);
            fOut[i] = f;
            sOut[i] = s;
            // The second round works on the first round's output. Both formats share one set of
            // states, so a small difference would be carried on and could grow.
            for (int call = 0; call < 2; ++call) {
                runInPlace((*libs[i])[kernel.id], fOut[i], coefs, states);
                runInPlace((*libs[i])[kernel.id], sOut[i], coefs, states);
            }
            st[i] = states.w;
        }
        for (int i = 1; i < 3; ++i) {
            // memcmp compares bits: it tells 0.0 from -0.0 and accepts equal NaN patterns, where
            // comparing the floats would do the opposite.
            EXPECT_EQ(0, std::memcmp(fOut[i].data(), fOut[0].data(), f.size() * sizeof(float)));
            EXPECT_EQ(sOut[i], sOut[0]);
            EXPECT_EQ(st[i], st[0]);
        }
    }
}

// --- the export table ---------------------------------------------------------

// The defined, global names in the library file's dynamic symbol table.
std::set<std::string> exportedNames(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The header is copied only once the file is known to be long enough to hold it.
    if (image.size() < sizeof(ElfW(Ehdr)))
        throw std::runtime_error("not an ELF file: " + path);
    ElfW(Ehdr) eh;
    std::memcpy(&eh, image.data(), sizeof eh);
    auto section = [&](size_t i) {
        ElfW(Shdr) sh;
        // The header table is stepped by the entry size the file states. Copying each record out
        // avoids reading a struct through a possibly misaligned pointer.
        std::memcpy(&sh, image.data() + eh.e_shoff + i * eh.e_shentsize, sizeof sh);
        return sh;
    };
    std::set<std::string> names;
    for (size_t i = 0; i < eh.e_shnum; ++i) {
        const ElfW(Shdr) dynsym = section(i);
        if (dynsym.sh_type != SHT_DYNSYM)
            continue;
        // For a symbol table section, sh_link is the index of the string table that holds its
        // names.
        const ElfW(Shdr) strtab = section(dynsym.sh_link);
        for (size_t off = 0; off + sizeof(ElfW(Sym)) <= dynsym.sh_size; off += sizeof(ElfW(Sym))) {
            ElfW(Sym) sym;
            std::memcpy(&sym, image.data() + dynsym.sh_offset + off, sizeof sym);
            const int bind = ELF64_ST_BIND(sym.st_info);
            // Undefined entries are names the library imports, and local ones cannot be linked
            // against; neither is an export. Weak definitions do count.
            if (sym.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK))
                continue;
            // st_name is an offset into the string table, and the name runs to its terminating
            // zero byte.
            names.insert(image.data() + strtab.sh_offset + sym.st_name);
        }
    }
    return names;
}

TEST_P(Contract, ExportsExactlyTheFourKernels)
{
    // The sets must be equal, so an extra visible symbol fails the test just as a missing kernel
    // does.
    EXPECT_EQ(exportedNames(libraryPath(GetParam().name)),
              (std::set<std::string>{"K3proc", "K3SHproc", "K3NSHproc", "K3MSproc"}));
}

INSTANTIATE_TEST_SUITE_P(Linux, Contract, testing::ValuesIn(linuxLibraries()), libraryName);

} // namespace
