// display_test.cpp - the headless display: a top-level window's back buffer
// written as PNG after painting what is invalid.
#include "UserTestSupport.h"

#include "gdi/WinGdi.h"

#include <cairo.h>

#include <filesystem>
#include <string>

namespace {

using namespace usertest;

using DisplayTest = UserTest;

bool g_filled = false; // whether FillRect reported success

LRESULT paintsRed(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    if (m != WM_PAINT)
        return recordingProc(w, m, wp, lp);
    seen().push_back({w, m, wp, lp});
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w, &ps);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    RECT client;
    GetClientRect(w, &client);
    g_filled = FillRect(dc, &client, red) != 0;
    DeleteObject(red);
    EndPaint(w, &ps);
    return 0;
}

TEST_F(DisplayTest, PngOfATopLevelWindowHasItsSizeAndWhatItPainted)
{
    ASSERT_EQ(k3user::CurrentDisplay(), k3user::Display::Headless);
    WNDCLASSA wc;
    wc.lpfnWndProc = paintsRed;
    wc.lpszClassName = "PaintsRed";
    ASSERT_NE(RegisterClassA(&wc), 0);
    // The top-level window only erases, with a system-colour brush.
    wc.lpfnWndProc = recordingProc;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_BTNFACE + 1));
    wc.lpszClassName = "Grey";
    ASSERT_NE(RegisterClassA(&wc), 0);
    HWND w = top(30, 40, 120, 80, WS_OVERLAPPED | WS_VISIBLE, "Grey");
    HWND c = child(w, 1, 10, 20, 30, 30, WS_CHILD | WS_VISIBLE, "PaintsRed");
    ASSERT_NE(c, nullptr);

    const std::filesystem::path png =
        std::filesystem::path(::testing::TempDir()) / ("k3user_" + std::to_string(::getpid()) + ".png");
    ASSERT_TRUE(k3user::WriteWindowPng(w, png.c_str()));
    EXPECT_EQ(messagesOf(c, WM_PAINT, WM_PAINT).size(), 1u); // painted before writing
    cairo_surface_t* image = cairo_image_surface_create_from_png(png.c_str());
    ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(image), 120);
    EXPECT_EQ(cairo_image_surface_get_height(image), 80);
    // The child painted red into the top-level's buffer at its offset, and
    // nowhere else.
    cairo_surface_flush(image);
    const int stride = cairo_image_surface_get_stride(image);
    auto pixel = [&](int x, int y) {
        const auto* row = cairo_image_surface_get_data(image) + y * stride;
        return reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFF;
    };
    EXPECT_TRUE(g_filled);
    EXPECT_EQ(pixel(10, 20), 0xFF0000u);
    EXPECT_EQ(pixel(39, 49), 0xFF0000u);
    EXPECT_NE(pixel(40, 50), 0xFF0000u);
    EXPECT_EQ(pixel(9, 20), GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(pixel(119, 79), GetSysColor(COLOR_BTNFACE));
    cairo_surface_destroy(image);
    std::filesystem::remove(png);

    EXPECT_FALSE(k3user::WriteWindowPng(w, "/nonexistent-folder/x.png"));
    // No other program's window to live in without a display.
    EXPECT_EQ(k3user::EmbedTopLevel(w, 0x400001), 0u);
    EXPECT_EQ(k3user::LastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    EXPECT_FALSE(k3user::SelectDisplay(k3user::Display::Headless)); // windows exist
    DestroyWindow(w);
    EXPECT_TRUE(UnregisterClassA("PaintsRed", nullptr));
    EXPECT_TRUE(UnregisterClassA("Grey", nullptr));
}

} // namespace
