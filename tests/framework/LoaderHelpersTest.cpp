// The kernel-library loader, meter ballistics, the drawing helpers and the
// conversions.
#include "DLLLoader.h"
#include "RecordingCanvas.h"
#include "ZerlaHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

// A leading underscore is dropped in all of these inputs that have one, but the "@" tail is cut
// only when digits alone follow it to the end. So "_K3SHproc@40" becomes "K3SHproc", while
// "_K3proc@" (no digits) and "_a@4x" (a letter after the digit) keep their tails. A null name
// gives an empty string.
TEST(DLLLoader, UndecoratesWindowsNames)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"_K3SHproc@40", "K3SHproc"}, {"_K3MSproc@40", "K3MSproc"}, {"K3NSHproc", "K3NSHproc"},
                 {"_K3proc@", "K3proc@"},       {"_a@4x", "a@4x"}};
    for (const Case& c : cases)
        EXPECT_EQ(CDLLLoader::Undecorate(c.in), c.out) << c.in;
    EXPECT_EQ(CDLLLoader::Undecorate(nullptr), "");
}

TEST(DLLLoader, ChoosesOneOfTheThreeClasses)
{
    std::string n = CDLLLoader::ChooseLibraryName();
    EXPECT_TRUE(n == "k3dsp_linux_p4a" || n == "k3dsp_linux_athlon4" || n == "k3dsp_linux_generic") << n;
#if defined(__x86_64__)
    // Every x86-64 processor has SSE2; DAZ decides between the first two.
    EXPECT_NE(n, "k3dsp_linux_generic");
#endif
}

TEST(DLLLoader, MissingLibrarySaysWhyAndBindsNothing)
{
    // A failed load is reported through IsLoaded and GetError, and the object stays usable: asking
    // it for a kernel gives null instead of crashing.
    CDLLLoader missing("k3dsp_linux_nonexistent");
    EXPECT_FALSE(missing.IsLoaded());
    EXPECT_NE(missing.GetError().find("k3dsp_linux_nonexistent"), std::string::npos);
    EXPECT_EQ(missing.GetProcessFunc("_K3SHproc@40"), nullptr);
}

TEST(DLLLoader, BindsTheKernelsOfABuiltLibrary)
{
    // The library is looked up relative to the test binary, so the result doesn't depend on the
    // working directory.
    std::string dir = CDLLLoader::BinaryDirectory();
    std::string file = dir + "/../lib/k3dsp_linux_generic.so";
    if (!std::ifstream(file).good())
        GTEST_SKIP() << "kernel library not built: " << file;
    // The loader must accept both a bare library name, which it has to locate itself, and a path
    // with directory and extension.
    for (const std::string& name : {std::string("k3dsp_linux_generic"), file}) {
        CDLLLoader loader(name);
        ASSERT_TRUE(loader.IsLoaded()) << loader.GetError();
        EXPECT_FALSE(loader.GetLibraryPath().empty());
        for (const char* k : {"_K3SHproc@40", "_K3NSHproc@40", "_K3MSproc@40", "K3proc"})
            EXPECT_NE(loader.GetProcessFunc(k), nullptr) << k;
        // A well-formed name that the library doesn't export gives null even though the load
        // succeeded, so callers have to test each pointer.
        EXPECT_EQ(loader.GetProcessFunc("_K3XXproc@40"), nullptr);
    }
}

TEST(Helpers, Conversions)
{
    EXPECT_DOUBLE_EQ(ZDbToAmplitude(0.0), 1.0);
    EXPECT_NEAR(ZDbToAmplitude(-6.0206), 0.5, 1e-5);
    // 10^(-144/20) = 10^-7.2, about 6.30957e-8: the floor is a small positive amplitude, not zero.
    EXPECT_NEAR(ZDbToAmplitude(-144.0), 6.30957e-8, 1e-12);
    // 2 * pi * 11025 / 44100 = pi / 2, a quarter of the sample rate.
    EXPECT_NEAR(ZFrequencyToAngle(11025.0, 44100.0), M_PI / 2, 1e-15);
    // The first character lands in the top byte: 'N' is 0x4E.
    EXPECT_EQ(ZFourCC('N', 'I', 'D', 'S'), 0x4E494453u);
    EXPECT_EQ(ZFourCCToString(0x4E494453u), "NIDS");
    uint32_t c = 0;
    EXPECT_FALSE(ZParseFourCC("NID", c));
}

TEST(Helpers, ReleaseVURisesAtOnceAndFallsExponentially)
{
    // ReleaseVU gets this by pointer on each call, so one variable must serve one meter for the
    // whole sequence.
    double rel = 0.0;
    EXPECT_DOUBLE_EQ(ReleaseVU(0.5, 0.0, &rel), 0.5);
    double shown = 0.5;
    // About 0.75 s time constant at 80 ms per call: after 10 calls (0.8 s) the
    // level has fallen by e^(-0.8/0.75).
    for (int i = 0; i < 10; ++i)
        shown = ReleaseVU(0.0, shown, &rel);
    EXPECT_NEAR(shown, 0.5 * std::exp(-0.8 / 0.75), 1e-9);
    // The new level is above the one shown (about 0.172), so it's taken over at once with no
    // smoothing.
    EXPECT_DOUBLE_EQ(ReleaseVU(0.9, shown, &rel), 0.9);
    EXPECT_DOUBLE_EQ(ReleaseVU(0.0, 0.0, nullptr), 0.0);
}

TEST(Helpers, DrawingMapsTheLogicalSquareIntoTheRectangle)
{
    ZRecordingCanvas canvas;
    const int32_t pts[] = {0, 0, 1000, 1000, 500, 0};
    Rect r{10, 20, 110, 220}; // top, left, bottom, right
    sZPen pen;
    sZBrush brush;
    // The extents are 1001, so coordinates run from 0 to 1000 and 1000 lands exactly on the far
    // edge: x = 20 + 1000 * 200 / 1000 = 220.
    ZUDrawPolygon(ZCanvasToDC(&canvas), pts, 3, pen, &brush, r, 1001, 1001);
    ZUDrawPolyline(ZCanvasToDC(&canvas), pts, 2, pen, nullptr, r, 1001, 1001);
    ZUDrawPolyline(0, pts, 2, pen, nullptr, r, 1001, 1001);          // no canvas: nothing
    ZUDrawPolyline(ZCanvasToDC(&canvas), pts, 1, pen, nullptr, r, 1001, 1001); // one point: nothing
    ASSERT_EQ(canvas.shapes.size(), 2u);
    EXPECT_TRUE(canvas.shapes[0].filled);
    ASSERT_EQ(canvas.shapes[0].points.size(), 3u);
    EXPECT_DOUBLE_EQ(canvas.shapes[0].points[0].x, 20.0);
    EXPECT_DOUBLE_EQ(canvas.shapes[0].points[0].y, 110.0); // vertical 0 at the bottom
    EXPECT_DOUBLE_EQ(canvas.shapes[0].points[1].x, 220.0);
    EXPECT_DOUBLE_EQ(canvas.shapes[0].points[1].y, 10.0);
    EXPECT_DOUBLE_EQ(canvas.shapes[0].points[2].x, 120.0);
    EXPECT_FALSE(canvas.shapes[1].filled);
}

TEST(Helpers, BitmapsWithoutResourcesArePlaceholders)
{
    CIcon* icons[2] = {};
    // Resource numbers count up from the first one, so the second icon carries 134 + 1 = 135.
    EXPECT_EQ(LoadBitmapSequence(134, 2, nullptr, icons), 0);
    ASSERT_NE(icons[1], nullptr);
    EXPECT_EQ(icons[1]->resourceId, 135);
    EXPECT_TRUE(icons[1]->placeholder);
    // The loop variable is a reference to the pointer, so the check sees SafeDisposeCIcon clear
    // the array entry itself.
    for (CIcon*& i : icons) {
        SafeDisposeCIcon(i);
        EXPECT_EQ(i, nullptr);
    }
    CIcon* none = nullptr;
    SafeDisposeCIcon(none);
}

TEST(DLLLoaderDeathTest, EnvironmentVariableChoosesTheSharedLibrary)
{
    std::string file = CDLLLoader::BinaryDirectory() + "/../lib/k3dsp_linux_generic_mc.so";
    if (!std::ifstream(file).good())
        GTEST_SKIP() << "kernel library not built: " << file;
    // The shared loader opens once per process: look at it in a fresh one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Must be set before the child first calls Shared(). The threadsafe style starts the test
    // binary again and runs this test up to the statement below, so the child has the variable
    // too.
    setenv("K3_KERNEL_LIBRARY", "k3dsp_linux_generic_mc", 1);
    EXPECT_EXIT(
        {
            CDLLLoader& l = CDLLLoader::Shared();
            std::exit(l.IsLoaded() && l.GetLibraryName() == "k3dsp_linux_generic_mc" &&
                              l.GetLibraryPath().find("k3dsp_linux_generic_mc.so") != std::string::npos
                          ? 0
                          : 1);
        },
        testing::ExitedWithCode(0), "");
    // Only the child exits; this process runs on, and later tests must not inherit the setting.
    unsetenv("K3_KERNEL_LIBRARY");
}
