// SPDX-License-Identifier: GPL-3.0-or-later
// Opens the MIDI link a name asks for: "none", an ALSA raw MIDI port
// ("hw:..."), or a device path. The simulated links are made elsewhere.
#pragma once

#include <memory>
#include <string>

#include "platform/links/midi_link.h"

namespace platform {

struct LinkChoice {
  std::unique_ptr<MidiLink> link;  // null for none (no MPU-401 on the bus) and on error
  std::string error;               // one line for standard error, when it could not be opened
  std::string warning;             // one line worth telling, when it opened with a limitation
};

LinkChoice open_named_link(const std::string& name);
// The first ALSA raw MIDI port that has both directions (else the first
// port); none when there is no port at all.
LinkChoice open_default_link();

}  // namespace platform
