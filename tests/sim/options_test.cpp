// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/options.h"

#include <gtest/gtest.h>

#include <string>

namespace sim {
namespace {

// Runs tables of option texts through parse_options and compares what comes back. An accepted text
// is parsed into a fresh Options whose fields are matched one by one against an expected Options;
// a refused text must give a reason holding a given phrase and leave the device as it was. The
// help text is searched on its own, without the parser, so a new option has to be added to these
// lists by hand.
TEST(SimOptions, ParsesEachOptionAndCombinations) {
  struct Case {
    const char* text;
    // Fields that a case does not name keep their defaults, so {} means the same as giving no
    // options. That is how "channel=1" and "firmware=1.6" are shown to ask for the defaults.
    Options expected;
  };
  // Channels are written from 1 but held from 0, so 16 becomes 15. When an option is repeated the
  // later one wins: "device=1,device=2" leaves 2, and "firmware=1.0,firmware=2.0" ends with
  // firmware_1_0 false again.
  const Case cases[] = {
      {"", {}},
      {"sim", {}},
      {"silent", {.silent = true}},
      {"device=15", {.device = 15}},
      {"device=0", {.device = 0}},
      {"fast", {.fast = true}},
      {"late=2.5", {.late_seconds = 2.5}},
      {"late=3", {.late_seconds = 3}},
      {"realtime", {.realtime = true}},
      {"break=100", {.break_after = 100}},
      {"badsum", {.badsum = true}},
      {"protect", {.protect = true}},
      {"sim:device=3,fast", {.device = 3, .fast = true}},
      {"fast,device=1,device=2", {.device = 2, .fast = true}},
      {"channel=1", {}},
      {"channel=16", {.channel = 15}},
      {"channel=omni", {.channel = kOmni}},
      {"exclusive=off", {.exclusive = false}},
      {"exclusive=on", {}},
      {"busy=1.5", {.busy_seconds = 1.5}},
      {"busy=0", {.busy_seconds = 0}},
      {"param_time=0.2", {.param_seconds = 0.2}},
      {"param_time=0", {.param_seconds = 0}},
      {"buffer=1", {.buffer_bytes = 1}},
      {"buffer=4096", {.buffer_bytes = 4096}},
      {"firmware=1.0", {.firmware_1_0 = true}},
      {"firmware=1.6", {}},
      {"firmware=1.00", {.firmware_1_0 = true}},
      {"firmware=1.0,firmware=2.0", {}},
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
    // A refusal ends the whole test here, since the fields of a text that was not parsed prove
    // nothing.
    ASSERT_TRUE(parse_options(c.text, o, error)) << c.text << ": " << error;
    EXPECT_EQ(o.silent, c.expected.silent) << c.text;
    EXPECT_EQ(o.device, c.expected.device) << c.text;
    EXPECT_EQ(o.fast, c.expected.fast) << c.text;
    EXPECT_DOUBLE_EQ(o.late_seconds, c.expected.late_seconds) << c.text;
    EXPECT_EQ(o.realtime, c.expected.realtime) << c.text;
    EXPECT_EQ(o.break_after, c.expected.break_after) << c.text;
    EXPECT_EQ(o.badsum, c.expected.badsum) << c.text;
    EXPECT_EQ(o.protect, c.expected.protect) << c.text;
    EXPECT_EQ(o.channel, c.expected.channel) << c.text;
    EXPECT_EQ(o.exclusive, c.expected.exclusive) << c.text;
    EXPECT_DOUBLE_EQ(o.busy_seconds, c.expected.busy_seconds) << c.text;
    EXPECT_DOUBLE_EQ(o.param_seconds, c.expected.param_seconds) << c.text;
    EXPECT_EQ(o.buffer_bytes, c.expected.buffer_bytes) << c.text;
    EXPECT_EQ(o.firmware_1_0, c.expected.firmware_1_0) << c.text;
  }
}

TEST(SimOptions, RefusesWhatItDoesNotKnowWithAReason) {
  struct Case {
    const char* text;
    const char* reason_mentions;
  };
  // "device=3x" and "late=1.2.3" begin with a good number, so the parser has to look at the value
  // to its end. "late=1e3" and "late=nan" are forms that strtod would accept.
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
      {"channel=0", "1 to 16"},
      {"channel=17", "1 to 16"},
      {"channel=Omni", "1 to 16"},
      {"channel", "needs a value"},
      {"exclusive=no", "on or off"},
      {"exclusive", "needs a value"},
      {"busy=61", "seconds"},
      {"busy=-0.1", "seconds"},
      {"param_time", "needs a value"},
      {"param_time=61", "param_time must be a number of seconds"},
      {"buffer=0", "bytes"},
      {"buffer=1000001", "bytes"},
      {"firmware=1", "version"},
      {"firmware=0.9", "version"},
      {"firmware=1.x", "version"},
      {"firmware=.5", "version"},
  };
  for (const auto& c : cases) {
    Options o;
    // No text in the table asks for device 7, so a half-applied refusal shows up: if "device=3x"
    // stored its leading digit, the check below would find 3.
    o.device = 7;
    std::string error;
    EXPECT_FALSE(parse_options(c.text, o, error)) << c.text;
    EXPECT_NE(error.find(c.reason_mentions), std::string::npos) << c.text << ": " << error;
    EXPECT_EQ(o.device, 7) << c.text << ": options changed on failure";
  }
}

TEST(SimOptions, HelpNamesEveryOption) {
  const std::string help = options_help();
  // The placeholders N and SECONDS are part of the search, so rewording the help can fail this
  // test with the parser unchanged.
  for (const char* name : {"silent", "device=N", "fast", "late=SECONDS", "realtime", "break=N",
                           "badsum", "protect", "channel=N", "exclusive=off", "busy=SECONDS",
                           "param_time=SECONDS", "buffer=N", "firmware=1.0"}) {
    EXPECT_NE(help.find(name), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace sim
