// SPDX-License-Identifier: GPL-3.0-or-later
// A platform that hands every call to another one: the base of a wrapper
// that changes a few of them, so that what it does not change, today's
// calls and any added later, still reaches the platform it wraps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace platform {

class ForwardingPlatform : public Platform {
 public:
  explicit ForwardingPlatform(Platform& inner) : inner_(inner) {}

  Clock& clock() override { return inner_.clock(); }
  TextScreen& screen() override { return inner_.screen(); }
  PcBus& bus() override { return inner_.bus(); }
  std::optional<PcKey> poll_key() override { return inner_.poll_key(); }
  bool keys_undecided() override { return inner_.keys_undecided(); }
  void idle(int64_t timeout_us) override { inner_.idle(timeout_us); }
  void present() override { inner_.present(); }
  void enter_full_screen() override { inner_.enter_full_screen(); }
  bool full_screen() const override { return inner_.full_screen(); }
  bool screen_available() const override { return inner_.screen_available(); }
  void console_write(std::string_view text) override { inner_.console_write(text); }
  void console_error(std::string_view text) override { inner_.console_error(text); }
  std::string take_link_notice() override { return inner_.take_link_notice(); }
  std::string link_failure() const override { return inner_.link_failure(); }
  bool midi_output_pending() const override { return inner_.midi_output_pending(); }
  void waits_take_input(bool take) override { inner_.waits_take_input(take); }
  int stop_requested() const override { return inner_.stop_requested(); }
  void shutdown() override { inner_.shutdown(); }

 protected:
  Platform& inner() const { return inner_; }

 private:
  Platform& inner_;
};

}  // namespace platform
