// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/platform.h"

#include <cstdlib>

namespace platform {

namespace {
// Holds the one platform pointer; install_platform() must set it before the first pc(), which
// otherwise aborts.
Platform* installed = nullptr;
}

Platform& pc() {
  if (installed == nullptr) std::abort();
  return *installed;
}

void install_platform(Platform* platform) { installed = platform; }

}  // namespace platform
