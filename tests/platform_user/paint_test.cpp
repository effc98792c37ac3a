// SPDX-License-Identifier: GPL-3.0-or-later
// Painting into a window's own surface, read back from what the window shows.
#include "tests/platform_user/user_test_support.h"

using namespace usertesting;

namespace {

constexpr std::uint32_t White = 0xFFFFFF;

// Pixel counts for a band of rows. Every pixel falls into exactly one class, so the five add up to
// the width times the number of rows.
struct Census {
    int green = 0, red = 0, blue = 0, white = 0, other = 0;
};

// Text is drawn smoothed: a pixel counts as a colour when that channel stands well above the
// others, as white when all three are near full, and as other (a blend with the background) else.
Census Count(const usertest::Pixels& p, int top, int bottom)
{
    // Rows run from top up to but not including bottom, so 30 to 50 covers 20 rows.
    Census c;
    for (int y = top; y < bottom; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const std::uint32_t v = p.At(x, y);
            const int r = static_cast<int>((v >> 16) & 0xFF);
            const int g = static_cast<int>((v >> 8) & 0xFF);
            const int b = static_cast<int>(v & 0xFF);
            // Tested first and exactly: 0xFEFEFE already counts as other.
            if (v == White)
                ++c.white;
            else if (g > 200 && r < 60 && b < 60)
                ++c.green;
            else if (r > 200 && g < 60 && b < 60)
                ++c.red;
            else if (b > 200 && r < 60 && g < 60)
                ++c.blue;
            else
                ++c.other;
        }
    }
    return c;
}

class Painting : public testing::Test {
protected:
    void SetUp() override
    {
        window = rec.Create(WS_VISIBLE, nullptr, RECT{0, 0, 200, 120});
        ASSERT_NE(window, nullptr);
        // The first paint erases the surface with the class brush.
        ASSERT_TRUE(usertest::PumpUntil([&] { return rec.Count(WM_PAINT) > 0; }, 2000));
    }

    // The opaque option fills the whole band with the context's background colour before drawing,
    // so earlier paint in the band disappears even where no glyph lands.
    void Text(HDC dc, COLORREF colour, const RECT& band)
    {
        SetTextColor(dc, colour);
        const std::u16string text = u"50.2057 N 8.7613 E 130.5 M";
        ASSERT_TRUE(ExtTextOutW(dc, band.left, band.top, ETO_OPAQUE, &band, text.c_str(),
                                static_cast<UINT>(text.size()), nullptr));
    }

    Recorder rec;
    HWND window = nullptr;
};

TEST_F(Painting, OpaqueTextOutsideWmPaintShowsAtOnceInItsColour)
{
    const RECT band{0, 30, 200, 50};
    HDC dc = GetDC(window);
    Text(dc, RGB(0, 255, 0), band);
    // Grabbed without handling messages in between, so the drawing must be visible as soon as the
    // call returns.
    usertest::Pixels p = usertest::GrabWindow(window);
    ASSERT_EQ(p.width, 200);
    Census inside = Count(p, 30, 50);
    // A lower bound only, since the exact number of solid pixels depends on the font.
    EXPECT_GT(inside.green, 50);
    EXPECT_EQ(inside.red, 0);
    EXPECT_GT(inside.other, 0) << "smoothed text: its edges blend with the white background";
    EXPECT_EQ(Count(p, 0, 30).white, 200 * 30);

    Text(dc, RGB(255, 0, 0), band);
    p = usertest::GrabWindow(window);
    inside = Count(p, 30, 50);
    EXPECT_GT(inside.red, 50);
    EXPECT_EQ(inside.green, 0) << "the opaque rectangle covers the old text";
    ReleaseDC(window, dc);
}

TEST_F(Painting, BeginPaintDrawsOnlyInsideTheInvalidArea)
{
    HDC dc = GetDC(window);
    // An empty opaque text is used as a plain fill, turning rows 30 to 49 blue.
    SetBkColor(dc, RGB(0, 0, 255));
    const RECT band{0, 30, 200, 50};
    ExtTextOutW(dc, 0, 30, ETO_OPAQUE, &band, u"", 0, nullptr);
    ReleaseDC(window, dc);

    // Rows 25 to 44 overlap the band in 30 to 44 only. Text drawn over the whole band must change
    // those and leave 45 to 49 blue, which is 200 * 5 = 1000 pixels.
    const RECT invalid{0, 25, 200, 45};
    InvalidateRect(window, &invalid, FALSE);
    PAINTSTRUCT ps;
    dc = BeginPaint(window, &ps);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(ps.rcPaint.top, 25);
    EXPECT_EQ(ps.rcPaint.bottom, 45);
    Text(dc, RGB(0, 255, 0), band);
    EndPaint(window, &ps);

    const usertest::Pixels p = usertest::GrabWindow(window);
    // No blue may remain, so the background colour set on the earlier context must not carry over
    // to the one from BeginPaint.
    EXPECT_EQ(Count(p, 30, 45).blue, 0);
    EXPECT_GT(Count(p, 30, 45).green, 0);
    EXPECT_EQ(Count(p, 45, 50).blue, 200 * 5) << "rows past the invalid area keep their old paint";
    // EndPaint has to leave nothing marked for painting.
    EXPECT_FALSE(GetUpdateRect(window, nullptr, FALSE));
}

TEST_F(Painting, FailedCallsSayWhy)
{
    HDC dc = GetDC(window);
    ReleaseDC(window, dc);
    const RECT band{0, 30, 200, 50};
    // Cleared so that the code read below can only come from the failing call.
    SetLastError(0);
    EXPECT_FALSE(ExtTextOutW(dc, 0, 30, ETO_OPAQUE, &band, u"x", 1, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    // This context was never released, but its window is gone, and that must give a different
    // error from a context that was given back.
    dc = GetDC(window);
    DestroyWindow(window);
    EXPECT_FALSE(ExtTextOutW(dc, 0, 30, ETO_OPAQUE, &band, u"x", 1, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    // The window no longer exists, so the context is released without one.
    ReleaseDC(nullptr, dc);
}

}  // namespace
