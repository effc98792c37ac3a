// SPDX-License-Identifier: GPL-3.0-or-later
// The window's coloured text read back as it shows, under a light and a dark palette: a failed
// photo's reason in red and a photo without a fix's in amber, the status line's red and green, each
// at least 4.5:1 against what it is drawn on; a tagged row and a selected row keep the theme's own
// colours.
#include <QApplication>
#include <QPalette>

#include <cmath>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>

#include "platform/user_extensions.h"
#include "tests/app/app_test_support.h"
#include "ui/result_list.h"

namespace {

using namespace apptest;

// Runs two window tests once for each palette in kThemes and judges the colours from grabbed
// pixels, not from what the widgets were told to use. The fixture installs the palette before the
// base set-up, the tests add rows or feed the receiver, and Measure reduces a grabbed cell or
// strip to one background and one text colour. A predicate tells Measure which hues count as text,
// and Contrast rates the pair it found. The palette and the screen size are process-wide, so the
// fixture puts both back.
struct Theme {
    const char* name;
    QColor window, windowText, base, alternateBase, text, highlight, highlightedText;
};

const Theme kThemes[] = {
    {"light", QColor(239, 239, 239), QColor(0, 0, 0), QColor(255, 255, 255), QColor(233, 231, 227), QColor(0, 0, 0),
     QColor(48, 140, 198), QColor(255, 255, 255)},
    {"dark", QColor(49, 54, 59), QColor(239, 240, 241), QColor(35, 38, 41), QColor(49, 54, 59),
     QColor(239, 240, 241), QColor(61, 174, 233), QColor(252, 252, 252)},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in Theme's namespace;
// without it a failing parameter is printed as raw bytes.
void PrintTo(const Theme& theme, std::ostream* out)
{
    *out << theme.name;
}

std::uint32_t Rgb(const QColor& c)
{
    // QColor::rgb() carries the alpha in its top byte (opaque black is 0xFF000000); the mask drops
    // it so that the value compares equal to a grabbed pixel.
    return static_cast<std::uint32_t>(c.rgb()) & 0xFFFFFFu;
}

// WCAG 2's relative luminance and contrast ratio.
double Luminance(std::uint32_t rgb)
{
    double sum = 0;
    const double weights[] = {0.2126, 0.7152, 0.0722};
    for (int i = 0; i < 3; ++i) {
        // The shift runs 16, 8, 0, so the channels come as red, green, blue, in the order of the
        // weights.
        const double c = ((rgb >> (16 - 8 * i)) & 0xFF) / 255.0;
        // Channel values 0 to 10 take the linear branch (10 / 255 is 0.0392), 11 and up the power
        // curve.
        sum += weights[i] * (c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
    }
    return sum;
}

double Contrast(std::uint32_t a, std::uint32_t b)
{
    const double la = Luminance(a);
    const double lb = Luminance(b);
    // The order of the arguments does not matter: black and white give 1.05 / 0.05 = 21 either
    // way, and two equal colours give 1. On white, a ratio of 4.5 leaves the text a luminance of
    // at most about 0.183.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

int Red(std::uint32_t c) { return static_cast<int>((c >> 16) & 0xFF); }
int Green(std::uint32_t c) { return static_cast<int>((c >> 8) & 0xFF); }
int Blue(std::uint32_t c) { return static_cast<int>(c & 0xFF); }

// What text drawn on one background shows: that background (the commonest pixel) and the text's own
// colour, the pixel of the most contrast with it among those that pass (its smoothed edges, blends
// towards the background, have less).
struct Drawn {
    std::uint32_t background = 0;
    std::uint32_t text = 0;
    bool found = false;
};

// Of the top rows of pixels only, when given.
Drawn Measure(const usertest::Pixels& pixels, bool (*pass)(std::uint32_t), int rows = -1)
{
    std::map<std::uint32_t, int> counts;
    // A negative rows means the whole height; a larger count than the picture has is cut to its
    // height.
    for (int y = 0; y < (rows < 0 ? pixels.height : std::min(rows, pixels.height)); ++y)
        for (int x = 0; x < pixels.width; ++x)
            ++counts[pixels.At(x, y)];
    Drawn drawn;
    int most = 0;
    // The map is ordered by colour and the comparison is strict, so on a tie the numerically
    // lowest colour is the background and the result does not vary between runs.
    for (const auto& [colour, count] : counts)
        if (count > most) {
            most = count;
            drawn.background = colour;
        }
    // Needs the final background, hence a second pass. If no other colour passes, found stays
    // false and text stays 0, which is also black, so found is what tells the two apart.
    for (const auto& [colour, count] : counts)
        if (colour != drawn.background && pass(colour) &&
            (!drawn.found || Contrast(colour, drawn.background) > Contrast(drawn.text, drawn.background))) {
            drawn.text = colour;
            drawn.found = true;
        }
    return drawn;
}

bool Any(std::uint32_t) { return true; }
// The margin of 40 over both other channels keeps out greys and faint tints: (200, 40, 40) passes,
// (120, 100, 100) does not.
bool Reddish(std::uint32_t c) { return Red(c) > Green(c) + 40 && Red(c) > Blue(c) + 40; }
// Green has to lie between red and blue: (180, 100, 0) passes, while pure red fails because its
// green is not 30 above its blue. A strong orange can pass both this and Reddish.
bool Amber(std::uint32_t c) { return Red(c) > Green(c) && Green(c) > Blue(c) + 30; }
bool Greenish(std::uint32_t c) { return Green(c) > Red(c) + 40 && Green(c) > Blue(c) + 40; }

// Column numbers of the result table as GrabListCell takes them, counted from 0.
enum { TableOutcome, TableTime, TablePhoto, TableWhere };

class InATheme : public MainWindowTest, public testing::WithParamInterface<Theme> {
protected:
    void SetUp() override
    {
        screenWidth = 1280;
        screenHeight = 800;
        usertest::SetScreenSize(screenWidth, screenHeight);
        const Theme& theme = GetParam();
        // Starts from the current palette, so roles the theme does not name keep their colours.
        // setColor without a group sets the active, inactive and disabled colours alike, so the
        // expected colours do not depend on the window having the focus.
        QPalette palette = QApplication::palette();
        palette.setColor(QPalette::Window, theme.window);
        palette.setColor(QPalette::WindowText, theme.windowText);
        palette.setColor(QPalette::Base, theme.base);
        palette.setColor(QPalette::AlternateBase, theme.alternateBase);
        palette.setColor(QPalette::Text, theme.text);
        palette.setColor(QPalette::Highlight, theme.highlight);
        palette.setColor(QPalette::HighlightedText, theme.highlightedText);
        QApplication::setPalette(palette);
        // Comes last, so that whatever the base class builds starts out with this palette and
        // screen size.
        MainWindowTest::SetUp();
    }
    void TearDown() override
    {
        MainWindowTest::TearDown();
        QApplication::setPalette(QPalette());
        usertest::ResetScreenSize();
    }

    static void AddRow(Outcome outcome, LPCWSTR line, LPCWSTR photo)
    {
        AddResult(ResultLine{outcome, line, photo, nullptr, nullptr});
    }

    // The band's first line, the position's; the buttons beside it have no coloured text.
    Drawn StatusLine(bool (*pass)(std::uint32_t))
    {
        return Measure(usertest::GrabWindow(window), pass, 30);
    }
};

TEST_P(InATheme, FailedAndNoFixRowsStandOutAndStayReadable)
{
    const Theme& theme = GetParam();
    // The order matters: the checks below address these as rows 0, 1 and 2, and a row's number
    // decides its background.
    AddRow(Outcome::Tagged, u"gps info written to IMG_0001.JPG", u"IMG_0001.JPG");
    AddRow(Outcome::NoFix, u"photo IMG_0002.JPG taken, but no gps fix available", u"IMG_0002.JPG");
    AddRow(Outcome::Failed, u"fail to write gps info to IMG_0003.JPG: disk full", u"IMG_0003.JPG");
    PumpFor(100);

    const Drawn tagged = Measure(usertest::GrabListCell(ResultList, 0, TableWhere), Any);
    ASSERT_TRUE(tagged.found);
    EXPECT_EQ(tagged.text, Rgb(theme.text)) << "a tagged row keeps the theme's text colour";

    struct Case {
        const char* what;
        int row;
        int column;
        bool (*pass)(std::uint32_t);
        QColor background;  // rows alternate
    };
    // Rows 0 and 2 lie on the base colour and row 1 on the alternate one, so amber and red are
    // each rated against the background they really get.
    const Case cases[] = {
        {"no fix, reason", 1, TableWhere, Amber, theme.alternateBase},
        {"failed, reason", 2, TableWhere, Reddish, theme.base},
        {"failed, outcome", 2, TableOutcome, Reddish, theme.base},
    };
    for (const Case& c : cases) {
        const Drawn drawn = Measure(usertest::GrabListCell(ResultList, c.row, c.column), c.pass);
        ASSERT_TRUE(drawn.found) << c.what << ": no text in its colour";
        EXPECT_EQ(drawn.background, Rgb(c.background)) << c.what;
        EXPECT_GE(Contrast(drawn.text, drawn.background), 4.5) << c.what << std::hex << " text " << drawn.text;
    }
    const Drawn photo = Measure(usertest::GrabListCell(ResultList, 2, TablePhoto), Any);
    EXPECT_EQ(photo.text, Rgb(theme.text)) << "only the outcome and the reason are coloured";

    // The failed row is the one selected because it has a colour of its own that the highlight
    // must override.
    ASSERT_TRUE(usertest::ChooseEntry(ResultList, 2));
    PumpFor(100);
    const Drawn selected = Measure(usertest::GrabListCell(ResultList, 2, TableWhere), Any);
    EXPECT_EQ(selected.background, Rgb(theme.highlight));
    EXPECT_EQ(selected.text, Rgb(theme.highlightedText)) << "the selection's colours win";
}

TEST_P(InATheme, TheStatusLineRedAndGreenMeetTheContrast)
{
    const Theme& theme = GetParam();
    PumpFor(100);
    // Before StartReceiving the line is expected in red; this has to be measured first, since the
    // fix turns it green.
    const Drawn idle = StatusLine(Reddish);
    ASSERT_TRUE(idle.found) << "no red status text";
    EXPECT_EQ(idle.background, Rgb(theme.window));
    EXPECT_GE(Contrast(idle.text, idle.background), 4.5) << std::hex << idle.text;

    StartReceiving();
    SendFix();
    // The line changes only as messages are handled, so the window is grabbed again on each try
    // until green shows.
    ASSERT_TRUE(PumpUntil([this] { return StatusLine(Greenish).found; })) << "no green status text";
    const Drawn fix = StatusLine(Greenish);
    EXPECT_EQ(fix.background, Rgb(theme.window));
    EXPECT_GE(Contrast(fix.text, fix.background), 4.5) << std::hex << fix.text;
}

INSTANTIATE_TEST_SUITE_P(LightAndDark, InATheme, testing::ValuesIn(kThemes),
                         [](const testing::TestParamInfo<Theme>& info) { return std::string(info.param.name); });

}  // namespace
