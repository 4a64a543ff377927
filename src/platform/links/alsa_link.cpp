// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/links/alsa_link.h"

#include <alsa/asoundlib.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>

namespace platform {

namespace {

// libasound prints its own complaints on standard error, which would land in
// the middle of the full screen; the program reports failures itself.
void quiet_alsa_error(const char*, int, const char*, int, const char*, ...) {}

void silence_alsa() { snd_lib_error_set_handler(quiet_alsa_error); }

// Takes the port's input buffer up to kAlsaInputBufferBytes and stops the
// driver sending Active Sensing (FE) when the port is closed.
int set_port_params(snd_rawmidi_t* in, snd_rawmidi_t* out) {
  snd_rawmidi_params_t* params = nullptr;
  snd_rawmidi_params_alloca(&params);
  int err = snd_rawmidi_params_current(in, params);
  if (err < 0) return err;
  snd_rawmidi_params_set_buffer_size(in, params, kAlsaInputBufferBytes);
  snd_rawmidi_params_set_avail_min(in, params, 1);
  if ((err = snd_rawmidi_params(in, params)) < 0) return err;
  if ((err = snd_rawmidi_params_current(out, params)) < 0) return err;
  snd_rawmidi_params_set_no_active_sensing(out, params, 1);
  return snd_rawmidi_params(out, params);
}

int first_poll_fd(snd_rawmidi_t* handle) {
  pollfd fd{};
  if (snd_rawmidi_poll_descriptors(handle, &fd, 1) != 1) return -1;
  return fd.fd;
}

bool transient(int error) { return error == -EAGAIN || error == -EINTR; }

}  // namespace

std::string alsa_open_reason(int error) {
  switch (-error) {
    case ENOENT:  // no such card, or a name ALSA does not know
    case ENODEV:
    case ENXIO:
      return "No such device";
    case EBUSY:
      return "Device or resource busy (in use by another program)";
    default:
      return snd_strerror(error);
  }
}

std::unique_ptr<AlsaLink> AlsaLink::open(const std::string& port, std::string& reason) {
  silence_alsa();
  snd_rawmidi_t* in = nullptr;
  snd_rawmidi_t* out = nullptr;
  int err = snd_rawmidi_open(&in, &out, port.c_str(), SND_RAWMIDI_NONBLOCK);
  if (err < 0) {
    reason = alsa_open_reason(err);
    return nullptr;
  }
  int in_fd = first_poll_fd(in);
  if ((err = set_port_params(in, out)) < 0 || in_fd < 0) {
    reason = in_fd < 0 ? "no descriptor to wait on" : snd_strerror(err);
    snd_rawmidi_close(in);
    snd_rawmidi_close(out);
    return nullptr;
  }
  return std::unique_ptr<AlsaLink>(new AlsaLink(port, in, out, in_fd));
}

AlsaLink::AlsaLink(std::string port, snd_rawmidi_t* in, snd_rawmidi_t* out, int in_fd)
    : port_(std::move(port)), in_(in), out_(out), in_fd_(in_fd), state_(port_) {}

// Closing waits in the kernel (bounded) until the output buffer has gone out.
AlsaLink::~AlsaLink() {
  snd_rawmidi_close(in_);
  snd_rawmidi_close(out_);
}

int AlsaLink::poll_fd() const { return state_.failed() ? -1 : in_fd_; }

void AlsaLink::write(uint8_t byte) { write_bytes(&byte, 1); }

// Output the port cannot take is waited for once, kOutputWaitMs at most,
// each time it has taken something; what it still cannot take is lost.
void AlsaLink::write_bytes(const uint8_t* bytes, size_t count) {
  bool waited = false;
  while (count > 0 && !state_.failed()) {
    ssize_t n = snd_rawmidi_write(out_, bytes, count);
    if (n > 0) {
      state_.output_moving();
      bytes += n;
      count -= static_cast<size_t>(n);
      waited = false;
      continue;
    }
    if (n < 0 && !transient(static_cast<int>(n))) {
      state_.fail(snd_strerror(static_cast<int>(n)));
      return;
    }
    if (waited || state_.output_stalled()) break;
    waited = true;
    pollfd fds[4];
    int fd_count = snd_rawmidi_poll_descriptors(out_, fds, 4);
    if (fd_count <= 0 || !wait_for_ready(fds, fd_count, kOutputWaitMs)) break;
  }
  if (state_.failed()) return;
  for (; count > 0; --count) state_.count_lost_byte();
}

size_t AlsaLink::read(uint8_t* buffer, size_t max, int64_t /*now_us*/) {
  if (state_.failed() || max == 0) return 0;
  ssize_t n = snd_rawmidi_read(in_, buffer, max);
  if (n < 0) {
    if (!transient(static_cast<int>(n))) state_.fail(snd_strerror(static_cast<int>(n)));
    return 0;
  }
  check_overruns();
  return static_cast<size_t>(n);
}

// The driver counts the bytes it dropped since the last status and starts
// the count again each time it is asked.
void AlsaLink::check_overruns() {
  snd_rawmidi_status_t* status = nullptr;
  snd_rawmidi_status_alloca(&status);
  if (snd_rawmidi_status(in_, status) < 0) return;
  state_.count_overrun(snd_rawmidi_status_get_xruns(status));
}

namespace {

int stream_subdevices(snd_ctl_t* ctl, snd_rawmidi_info_t* info, snd_rawmidi_stream_t stream) {
  snd_rawmidi_info_set_stream(info, stream);
  snd_rawmidi_info_set_subdevice(info, 0);
  if (snd_ctl_rawmidi_info(ctl, info) < 0) return 0;
  return static_cast<int>(snd_rawmidi_info_get_subdevices_count(info));
}

// The subdevices of one device; a device whose first subdevice has no name
// of its own is one entry, opened on whichever subdevice is free.
void list_device(snd_ctl_t* ctl, int card, int device, std::vector<PortInfo>& ports) {
  snd_rawmidi_info_t* info = nullptr;
  snd_rawmidi_info_alloca(&info);
  snd_rawmidi_info_set_device(info, device);
  int subs_in = stream_subdevices(ctl, info, SND_RAWMIDI_STREAM_INPUT);
  int subs_out = stream_subdevices(ctl, info, SND_RAWMIDI_STREAM_OUTPUT);
  int subs = std::max(subs_in, subs_out);
  for (int sub = 0; sub < subs; ++sub) {
    snd_rawmidi_info_set_stream(
        info, sub < subs_in ? SND_RAWMIDI_STREAM_INPUT : SND_RAWMIDI_STREAM_OUTPUT);
    snd_rawmidi_info_set_subdevice(info, sub);
    if (snd_ctl_rawmidi_info(ctl, info) < 0) return;
    PortInfo port;
    port.input = sub < subs_in;
    port.output = sub < subs_out;
    const char* sub_name = snd_rawmidi_info_get_subdevice_name(info);
    if (sub == 0 && sub_name[0] == '\0') {
      port.device = "hw:" + std::to_string(card) + "," + std::to_string(device);
      port.name = snd_rawmidi_info_get_name(info);
      if (subs > 1) port.name += " (" + std::to_string(subs) + " subdevices)";
      ports.push_back(port);
      return;
    }
    port.device =
        "hw:" + std::to_string(card) + "," + std::to_string(device) + "," + std::to_string(sub);
    port.name = sub_name;
    ports.push_back(port);
  }
}

void list_card(int card, std::vector<PortInfo>& ports) {
  snd_ctl_t* ctl = nullptr;
  std::string name = "hw:" + std::to_string(card);
  if (snd_ctl_open(&ctl, name.c_str(), 0) < 0) return;
  int device = -1;
  while (snd_ctl_rawmidi_next_device(ctl, &device) >= 0 && device >= 0) {
    list_device(ctl, card, device, ports);
  }
  snd_ctl_close(ctl);
}

}  // namespace

std::vector<PortInfo> list_rawmidi_ports() {
  silence_alsa();
  std::vector<PortInfo> ports;
  int card = -1;
  while (snd_card_next(&card) >= 0 && card >= 0) list_card(card, ports);
  return ports;
}

std::string format_port_list(const std::vector<PortInfo>& ports) {
  if (ports.empty()) return "No MIDI ports found.\n";
  std::string text = "Dir Device    Name\n";
  for (const PortInfo& port : ports) {
    // amidi puts four spaces after hw:C,D and two after hw:C,D,S, whatever
    // the numbers' widths.
    const bool subdevice = std::count(port.device.begin(), port.device.end(), ',') == 2;
    text += port.input ? 'I' : ' ';
    text += port.output ? 'O' : ' ';
    text += "  " + port.device + (subdevice ? "  " : "    ") + port.name + "\n";
  }
  return text;
}

}  // namespace platform
