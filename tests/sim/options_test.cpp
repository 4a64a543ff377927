#include "sim/options.h"

#include <gtest/gtest.h>

#include <string>

namespace sim {
namespace {

TEST(SimOptions, ParsesEachOptionAndCombinations) {
  struct Case {
    const char* text;
    Options expected;
  };
  const Case cases[] = {
      {"", {}},
      {"sim", {}},
      {"silent", {.silent = true}},
      {"device=15", {.device = 15}},
      {"device=0", {}},
      {"fast", {.fast = true}},
      {"late=2.5", {.late_seconds = 2.5}},
      {"late=3", {.late_seconds = 3}},
      {"realtime", {.realtime = true}},
      {"break=100", {.break_after = 100}},
      {"badsum", {.badsum = true}},
      {"protect", {.protect = true}},
      {"sim:device=3,fast", {.device = 3, .fast = true}},
      {"fast,device=1,device=2", {.device = 2, .fast = true}},
      {"realtime,late=0.25,break=0,badsum,protect,silent",
       {.silent = true,
        .late_seconds = 0.25,
        .realtime = true,
        .break_after = 0,
        .badsum = true,
        .protect = true}},
  };
  for (const auto& c : cases) {
    Options o;
    std::string error;
    ASSERT_TRUE(parse_options(c.text, o, error)) << c.text << ": " << error;
    EXPECT_EQ(o.silent, c.expected.silent) << c.text;
    EXPECT_EQ(o.device, c.expected.device) << c.text;
    EXPECT_EQ(o.fast, c.expected.fast) << c.text;
    EXPECT_DOUBLE_EQ(o.late_seconds, c.expected.late_seconds) << c.text;
    EXPECT_EQ(o.realtime, c.expected.realtime) << c.text;
    EXPECT_EQ(o.break_after, c.expected.break_after) << c.text;
    EXPECT_EQ(o.badsum, c.expected.badsum) << c.text;
    EXPECT_EQ(o.protect, c.expected.protect) << c.text;
  }
}

TEST(SimOptions, RefusesWhatItDoesNotKnowWithAReason) {
  struct Case {
    const char* text;
    const char* reason_mentions;
  };
  const Case cases[] = {
      {"loud", "loud"},
      {"Fast", "Fast"},
      {"fast,", "empty"},
      {",fast", "empty"},
      {"fast,,silent", "empty"},
      {"device=16", "0 to 15"},
      {"device=-1", "0 to 15"},
      {"device=", "0 to 15"},
      {"device=3x", "0 to 15"},
      {"device", "needs a value"},
      {"late", "needs a value"},
      {"late=-1", "seconds"},
      {"late=1e3", "seconds"},
      {"late=nan", "seconds"},
      {"late=3601", "seconds"},
      {"late=1.2.3", "seconds"},
      {"break=x", "bytes"},
      {"break=99999999999", "bytes"},
      {"fast=1", "takes no value"},
      {"sim:sim", "sim"},
  };
  for (const auto& c : cases) {
    Options o;
    o.device = 7;
    std::string error;
    EXPECT_FALSE(parse_options(c.text, o, error)) << c.text;
    EXPECT_NE(error.find(c.reason_mentions), std::string::npos) << c.text << ": " << error;
    EXPECT_EQ(o.device, 7) << c.text << ": options changed on failure";
  }
}

TEST(SimOptions, HelpNamesEveryOption) {
  const std::string help = options_help();
  for (const char* name :
       {"silent", "device=N", "fast", "late=SECONDS", "realtime", "break=N", "badsum", "protect"}) {
    EXPECT_NE(help.find(name), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace sim
