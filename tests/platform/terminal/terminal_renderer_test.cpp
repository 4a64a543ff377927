// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/terminal/terminal_renderer.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/text_screen.h"

namespace platform {
namespace {

// Compares the escape sequences a renderer returns for a text screen with the expected bytes.
// Tests call update several times on one renderer because it remembers what it sent: the first
// call draws the whole screen, later ones return the differences, and an empty string means
// nothing needs sending. A terminal that is too small gets a notice instead of the screen.
constexpr TerminalSize kFits{25, 80};

class TerminalRendererTest : public ::testing::Test {
 protected:
  TextScreen screen;
  TerminalRenderer renderer{256};
};

TEST_F(TerminalRendererTest, FirstUpdateClearsAndDrawsEveryCell) {
  screen.print_at(1, 1, "\xC9\xCD\xBB");
  screen.locate(24, 1);
  std::string out = renderer.update(screen, kFits);
  // ESC [ H is three bytes long, so the clear has to follow the home directly. With both missing
  // the check still fails, as npos + 3 wraps round.
  EXPECT_EQ(out.find("\x1b[2J"), out.find("\x1b[H") + 3) << "cleared once at the start";
  EXPECT_NE(out.find("\x1b[1;1H\x1b[0;37;40m╔═╗   "), std::string::npos);
  EXPECT_EQ(out.substr(out.size() - 13), "\x1b[24;1H\x1b[?25h") << "cursor placed, then shown";
}

TEST_F(TerminalRendererTest, OnlyChangedCellsAreSentAgain) {
  renderer.update(screen, kFits);
  EXPECT_EQ(renderer.update(screen, kFits), "") << "nothing changed";

  screen.print_at(10, 5, "X");
  // The colour is unchanged, so none is sent. Writing X leaves the terminal's cursor at column 6,
  // where the screen has its own, so no final move is needed.
  EXPECT_EQ(renderer.update(screen, kFits), "\x1b[?25l\x1b[10;5HX\x1b[?25h");

  screen.print_at(10, 5, "X");  // written again, the same
  EXPECT_EQ(renderer.update(screen, kFits), "");

  screen.color(kRed, kBlack);
  screen.print_at(25, 1, "AB");
  screen.locate(24, 1);
  EXPECT_EQ(renderer.update(screen, kFits),
            "\x1b[?25l\x1b[25;1H\x1b[0;31;40mAB\x1b[24;1H\x1b[?25h");

  screen.locate(3, 3);
  EXPECT_EQ(renderer.update(screen, kFits), "\x1b[3;3H") << "the cursor alone moves";
}

TEST_F(TerminalRendererTest, CursorPastTheLastColumnIsRepositioned) {
  renderer.update(screen, kFits);
  screen.print_at(5, 80, "Z");
  screen.print_at(6, 1, "Y");
  screen.locate(6, 81);
  // Y gets its own move because the cursor's place after a write to the last column is not
  // dependable. The screen's column 81 is sent as 80.
  EXPECT_EQ(renderer.update(screen, kFits), "\x1b[?25l\x1b[5;80HZ\x1b[6;1HY\x1b[6;80H\x1b[?25h");
}

TEST_F(TerminalRendererTest, SmallTerminalGetsANoticeThenAFullRedraw) {
  screen.print_at(2, 2, "menu");
  renderer.update(screen, kFits);

  std::string notice = renderer.update(screen, {24, 80});
  EXPECT_NE(notice.find("80 x 25"), std::string::npos);
  EXPECT_NE(notice.find("This one is 80 x 24."), std::string::npos);
  EXPECT_EQ(notice.find("menu"), std::string::npos);
  EXPECT_EQ(renderer.update(screen, {24, 80}), "") << "the notice is not repeated";
  EXPECT_NE(renderer.update(screen, {24, 60}).find("60 x 24"), std::string::npos);

  std::string back = renderer.update(screen, {40, 132});
  EXPECT_NE(back.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(back.find("menu"), std::string::npos);
  EXPECT_EQ(renderer.update(screen, {40, 132}), "");
}

TEST_F(TerminalRendererTest, NoticeFitsATinyTerminal) {
  std::string notice = renderer.update(screen, {1, 10});
  EXPECT_NE(notice.find("\x1b[1;1HPatchferry"), std::string::npos);
  EXPECT_EQ(notice.find("\x1b[2;1H"), std::string::npos);
  // The name fills all 10 columns, so even one blank after it would be too many.
  EXPECT_EQ(notice.find("Patchferry "), std::string::npos) << "cut at 10 columns";
}

TEST_F(TerminalRendererTest, RedrawAllStartsAfresh) {
  renderer.update(screen, kFits);
  renderer.redraw_all();
  // 25 x 80 is 2000 cells of at least one byte each.
  EXPECT_GT(renderer.update(screen, kFits).size(), size_t{2000});
}

TEST(TerminalRendererColours, PcColourOrderOnTerminalsOf16And8AndNoColours) {
  struct Case {
    int fg, bg;
    const char* sixteen;
    const char* eight;
    const char* mono;
  };
  // PC colours count blue as 1 and red as 4, ANSI the other way round, hence 34 for kBlue and 31
  // for kRed. Yellow on blue is 93;44 with 16 colours and bold 1;33;44 with 8. Without colours it
  // is 1;7, bold for the bright text and reverse for the background that is not black.
  const Case cases[] = {
      {kLightGrey, kBlack, "\x1b[0;37;40m", "\x1b[0;37;40m", "\x1b[0m"},
      {kBlue, kBlack, "\x1b[0;34;40m", "\x1b[0;34;40m", "\x1b[0m"},
      {kCyan, kBlue, "\x1b[0;36;44m", "\x1b[0;36;44m", "\x1b[0;7m"},
      {kRed, kBlack, "\x1b[0;31;40m", "\x1b[0;31;40m", "\x1b[0m"},
      {kBrown, kCyan, "\x1b[0;33;46m", "\x1b[0;33;46m", "\x1b[0;7m"},
      {kMagenta, kRed, "\x1b[0;35;41m", "\x1b[0;35;41m", "\x1b[0;7m"},
      {kDarkGrey, kBlack, "\x1b[0;90;40m", "\x1b[0;1;30;40m", "\x1b[0;1m"},
      {kYellow, kBlue, "\x1b[0;93;44m", "\x1b[0;1;33;44m", "\x1b[0;1;7m"},
      {kBrightWhite, kLightGrey, "\x1b[0;97;47m", "\x1b[0;1;37;47m", "\x1b[0;1;7m"},
      {kBrightBlue, kGreen, "\x1b[0;94;42m", "\x1b[0;1;34;42m", "\x1b[0;1;7m"},
  };
  TerminalRenderer sixteen(16), eight(8), mono(2);
  for (const Case& c : cases) {
    uint8_t attr = attribute(c.fg, c.bg);
    EXPECT_EQ(sixteen.colour_sequence(attr), c.sixteen) << c.fg << " on " << c.bg;
    EXPECT_EQ(eight.colour_sequence(attr), c.eight) << c.fg << " on " << c.bg;
    EXPECT_EQ(mono.colour_sequence(attr), c.mono) << c.fg << " on " << c.bg;
  }
}

TEST(TerminalRendererCharacters, CellsAreSentAsUtf8) {
  TextScreen screen;
  // The length is given because the first byte is 0, which would end a plain literal.
  screen.print_at(1, 1, std::string("\x00\xB0\xDC\x01", 4));
  TerminalRenderer renderer(256);
  EXPECT_NE(renderer.update(screen, kFits).find("\x1b[1;1H\x1b[0;37;40m ░▄☺ "), std::string::npos);
}

}  // namespace
}  // namespace platform
