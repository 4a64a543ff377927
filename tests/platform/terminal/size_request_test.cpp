// SPDX-License-Identifier: GPL-3.0-or-later
// When a terminal too small for the screen is asked to grow, and how long the
// notice waits for it.
#include "platform/terminal/size_request.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

constexpr int64_t kMs = 1000;
constexpr TerminalSize kFits{25, 80};
constexpr TerminalSize kShort{24, 80};

TEST(SizeRequest, ATerminalTooSmallAtTheStartIsAskedOnceAndWaitedFor) {
  SizeRequest request;
  EXPECT_EQ(request.size_learnt(kShort, 1000 * kMs), "\x1b[8;25;80t");
  EXPECT_TRUE(request.waiting(1000 * kMs));
  EXPECT_TRUE(request.waiting(1000 * kMs + SizeRequest::kAnswerWaitUs - 1));
  EXPECT_FALSE(request.waiting(1000 * kMs + SizeRequest::kAnswerWaitUs)) << "then the notice";

  // Still too small, at any size and any time later: never asked again.
  EXPECT_EQ(request.size_learnt({23, 80}, 1100 * kMs), "");
  EXPECT_TRUE(request.waiting(1200 * kMs)) << "a step of the resize keeps the wait";
  EXPECT_EQ(request.size_learnt({20, 70}, 60000 * kMs), "");
  EXPECT_FALSE(request.waiting(60000 * kMs));
}

TEST(SizeRequest, ATerminalThatFitsIsNeverAskedNorWaitedFor) {
  SizeRequest request;
  for (TerminalSize size : {kFits, TerminalSize{50, 200}}) {
    EXPECT_EQ(request.size_learnt(size, 0), "");
    EXPECT_FALSE(request.waiting(0));
  }
}

TEST(SizeRequest, GrowingWithinTheWaitEndsIt) {
  SizeRequest request;
  request.size_learnt(kShort, 0);
  EXPECT_EQ(request.size_learnt(kFits, 50 * kMs), "");
  EXPECT_FALSE(request.waiting(50 * kMs));
  EXPECT_EQ(request.deadline_us(), -1);
}

TEST(SizeRequest, EachResizeThatMakesItTooSmallAsksAgain) {
  SizeRequest request;
  request.size_learnt(kShort, 0);
  request.size_learnt(kFits, 50 * kMs);
  EXPECT_EQ(request.size_learnt({20, 100}, 10000 * kMs), "\x1b[8;25;100t");
  EXPECT_TRUE(request.waiting(10000 * kMs));
}

// A window manager that puts the old size back at once would otherwise have
// the program and the terminal asking and resizing for ever.
TEST(SizeRequest, AShrinkSoonAfterAskingIsNotAskedAgain) {
  SizeRequest request;
  request.size_learnt(kShort, 0);
  request.size_learnt(kFits, 50 * kMs);
  EXPECT_EQ(request.size_learnt(kShort, 100 * kMs), "");
  EXPECT_FALSE(request.waiting(100 * kMs)) << "the notice at once";
  request.size_learnt(kFits, 200 * kMs);
  EXPECT_EQ(request.size_learnt(kShort, SizeRequest::kRequestSpacingUs), "\x1b[8;25;80t");
}

TEST(SizeRequest, TheRequestNeverTakesRowsOrColumnsAway) {
  struct Case {
    TerminalSize size;
    const char* request;
  };
  for (const Case& c : {Case{{24, 80}, "\x1b[8;25;80t"}, Case{{1, 1}, "\x1b[8;25;80t"},
                        Case{{24, 132}, "\x1b[8;25;132t"}, Case{{60, 79}, "\x1b[8;60;80t"}}) {
    EXPECT_EQ(SizeRequest::request_for(c.size), c.request) << c.size.rows << "x" << c.size.cols;
  }
}

}  // namespace
}  // namespace platform
