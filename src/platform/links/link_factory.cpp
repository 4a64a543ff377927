// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/links/link_factory.h"

#include "platform/links/alsa_link.h"
#include "platform/links/serial_link.h"

namespace platform {

namespace {

// Turns a link name into an open link or a one-line error, testing for "none", then a path, then
// an ALSA name. The default choice picks a port from the ALSA listing and opens it by name the
// same way, so its failures read alike.
bool is_path(const std::string& name) { return name.find('/') != std::string::npos; }

// ALSA's own names: hw:C,D[,S], hw:CARD=ID,DEV=D, and whatever else its
// configuration defines with arguments after a colon.
bool is_alsa_name(const std::string& name) {
  return name.rfind("hw:", 0) == 0 || name.find(':') != std::string::npos;
}

std::string cannot_open(const std::string& name, const std::string& reason) {
  return "patchferry: cannot open MIDI link " + name + ": " + reason;
}

}  // namespace

LinkChoice open_named_link(const std::string& name) {
  LinkChoice choice;
  std::string reason;
  if (name == "none") {
    // No link: no MPU-401 on the bus.
  } else if (is_path(name)) {
    // Any slash makes the name a path before colons are considered, so /dev/midi:1 is opened as a
    // device and not through ALSA.
    choice.link = SerialLink::open(name, reason, choice.warning);
    if (!choice.link) choice.error = cannot_open(name, reason);
  } else if (is_alsa_name(name)) {
    choice.link = AlsaLink::open(name, reason);
    if (!choice.link) choice.error = cannot_open(name, reason);
  } else {
    choice.error = "patchferry: unknown MIDI link " + name;
  }
  return choice;
}

LinkChoice open_default_link() {
  std::vector<PortInfo> ports = list_rawmidi_ports();
  // Neither link nor error is set, the same result as for "none".
  if (ports.empty()) return {};
  const PortInfo* chosen = &ports.front();
  for (const PortInfo& port : ports) {
    if (port.input && port.output) {
      chosen = &port;
      break;
    }
  }
  return open_named_link(chosen->device);
}

}  // namespace platform
