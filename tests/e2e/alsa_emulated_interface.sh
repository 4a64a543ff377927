#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The emulated USB MIDI interface that the ALSA tests put behind the program
# behaves as the kernel's: driven through the real libasound from a small
# Python program, with a socket of the test as its far end. Its output
# buffer holds 4096 bytes and drains at 31,250 bit/s, a non-blocking write
# that finds it full gets EAGAIN, the input buffer is the size the params
# set (what does not fit is counted as overruns), a second opener gets
# EBUSY, and once unplugged every call fails with ENODEV and poll() reports
# POLLERR.

source "$(dirname "$0")/lib.sh" "$@"
source "$(dirname "$0")/alsa.bash"

command -v python3 >/dev/null || { echo "python3 is needed for this test" >&2; exit 1; }

env LD_PRELOAD="$ALSA_EMULATION" FAKE_USB_MIDI_DIR="$ALSA_DIR" \
  FAKE_USB_MIDI_PEER="$E2E_DIR/peer.sock" python3 - <<'PYTHON'
import ctypes, errno, os, select, socket, subprocess, sys, threading, time

asound = ctypes.CDLL("libasound.so.2", use_errno=True)
asound.snd_rawmidi_write.restype = ctypes.c_ssize_t
asound.snd_rawmidi_read.restype = ctypes.c_ssize_t
asound.snd_rawmidi_status_get_avail.restype = ctypes.c_size_t
asound.snd_rawmidi_status_get_xruns.restype = ctypes.c_size_t
NONBLOCK = 2
failures = 0
# libasound's own complaints (a failing ioctl) stay off standard error.
QUIET = ctypes.CFUNCTYPE(None, ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p, ctypes.c_int,
                         ctypes.c_char_p)(lambda *args: None)
asound.snd_lib_error_set_handler(QUIET)

def check(what, ok, detail=""):
    global failures
    print(("ok: " if ok else "FAIL: ") + what + (f" ({detail})" if detail else ""), flush=True)
    failures += 0 if ok else 1

class PollFd(ctypes.Structure):
    _fields_ = [("fd", ctypes.c_int), ("events", ctypes.c_short), ("revents", ctypes.c_short)]

def descriptor(handle):
    pfd = PollFd()
    asound.snd_rawmidi_poll_descriptors(handle, ctypes.byref(pfd), 1)
    return pfd.fd

def status(handle):
    st = ctypes.c_void_p()
    asound.snd_rawmidi_status_malloc(ctypes.byref(st))
    err = asound.snd_rawmidi_status(handle, st)
    avail, xruns = asound.snd_rawmidi_status_get_avail(st), asound.snd_rawmidi_status_get_xruns(st)
    asound.snd_rawmidi_status_free(st)
    return err, avail, xruns

def set_buffer(handle, size, avail_min=1):
    params = ctypes.c_void_p()
    asound.snd_rawmidi_params_malloc(ctypes.byref(params))
    asound.snd_rawmidi_params_current(handle, params)
    asound.snd_rawmidi_params_set_buffer_size(handle, params, ctypes.c_size_t(size))
    asound.snd_rawmidi_params_set_avail_min(handle, params, ctypes.c_size_t(avail_min))
    err = asound.snd_rawmidi_params(handle, params)
    asound.snd_rawmidi_params_free(params)
    return err

# The far end: what the interface sends is counted as it arrives.
listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
listener.bind(os.environ["FAKE_USB_MIDI_PEER"])
listener.listen(1)
peer = []
received = bytearray()
def serve():
    conn, _ = listener.accept()
    peer.append(conn)
    while True:
        data = conn.recv(4096)
        if not data:
            return
        received.extend(data)
threading.Thread(target=serve, daemon=True).start()

rin, rout = ctypes.c_void_p(), ctypes.c_void_p()
err = asound.snd_rawmidi_open(ctypes.byref(rin), ctypes.byref(rout), b"hw:0,0", NONBLOCK)
check("hw:0,0 opens", err == 0, f"error {err}")
fd = descriptor(rout)
deadline = time.monotonic() + 2
while not peer and time.monotonic() < deadline:
    time.sleep(0.01)
check("the interface connects to its far end", bool(peer))

print("--- output")
block = bytes(range(128)) * 40  # 5120 bytes
started = time.monotonic()
n = asound.snd_rawmidi_write(rout, block, len(block))
check("a write takes what fits the 4096-byte buffer", n == 4096, f"took {n}")
# A byte leaves every 320 us: a few more may find room before one finds none.
more = 0
while (n := asound.snd_rawmidi_write(rout, block, 1)) == 1 and more < 100:
    more += 1
check("a write that finds it full gets EAGAIN", n == -errno.EAGAIN and more < 10,
      f"got {n} after {more} more")
time.sleep(1.0)
sent = len(received)
elapsed = time.monotonic() - started
check("the buffer drains at 31,250 bit/s", abs(sent - elapsed * 3125) < 0.1 * elapsed * 3125,
      f"{sent} bytes in {elapsed:.2f} s")
check("the port polls writable again", bool(select.select([], [fd], [], 0)[1]))
_, room, _ = status(rout)
check("the output status tells the room", abs(room - sent) <= 8, f"room {room}, sent {sent}")
deadline = time.monotonic() + 3
while len(received) < 4096 + more and time.monotonic() < deadline:
    time.sleep(0.05)
check("the far end got the bytes in order", bytes(received) == block[:4096] + block[:1] * more)
check("params set the output to wake with 2048 bytes of room", set_buffer(rout, 4096, 2048) == 0)
n = asound.snd_rawmidi_write(rout, block, len(block))
check("the port does not poll writable with less room", n == 4096 and
      not select.select([], [fd], [], 0)[1] and not select.select([], [fd], [], 0.3)[1])
check("and polls writable once it has", bool(select.select([], [fd], [], 1.0)[1]))
_, room, _ = status(rout)
check("the room it has then", 2048 <= room <= 2060, f"room {room}")

print("--- input")
for size, kept, lost in ((None, 4096, 904), (65536, 5000, 0)):
    if size:
        check(f"params set a {size}-byte input buffer", set_buffer(rin, size) == 0)
    peer[0].sendall(bytes([0x40]) * 5000)
    time.sleep(5000 * 320e-6)  # until it has all come over the wire
    avail, xruns, deadline = 0, 0, time.monotonic() + 3
    while avail + xruns < 5000 and time.monotonic() < deadline:
        time.sleep(0.05)
        err, avail, more_xruns = status(rin)
        xruns += more_xruns
    check(f"{size or 4096}-byte buffer: {kept} kept, {lost} counted as overruns",
          (avail, xruns) == (kept, lost), f"avail {avail}, xruns {xruns}")
    check("the port polls readable", bool(select.select([fd], [], [], 0)[0]))
    buffer = ctypes.create_string_buffer(70000)
    got = asound.snd_rawmidi_read(rin, buffer, 70000)
    check("a read takes what the buffer holds", got == kept, f"read {got}")
    check("the overrun count starts again", status(rin)[2] == 0)
    check("a read of an empty port gets EAGAIN", asound.snd_rawmidi_read(rin, buffer, 1) == -errno.EAGAIN)

print("--- a second opener")
other = subprocess.run([sys.executable, "-c", """
import ctypes
asound = ctypes.CDLL("libasound.so.2")
a, b = ctypes.c_void_p(), ctypes.c_void_p()
print(asound.snd_rawmidi_open(ctypes.byref(a), ctypes.byref(b), b"hw:0,0", 2))
"""], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
check("is refused with EBUSY", other.stdout.strip() == str(-errno.EBUSY), other.stdout.strip())

print("--- unplugged")
peer[0].shutdown(socket.SHUT_RDWR)
ready = select.poll()
ready.register(fd, select.POLLIN)
events = ready.poll(2000)
check("poll reports POLLERR", bool(events) and events[0][1] & select.POLLERR, f"{events}")
buffer = ctypes.create_string_buffer(16)
check("a read gets ENODEV", asound.snd_rawmidi_read(rin, buffer, 16) == -errno.ENODEV)
check("a write gets ENODEV", asound.snd_rawmidi_write(rout, b"\xf8", 1) == -errno.ENODEV)
check("the status gets ENODEV", status(rin)[0] == -errno.ENODEV)
check("closing works", asound.snd_rawmidi_close(rin) == 0 and asound.snd_rawmidi_close(rout) == 0)
card = ctypes.c_int(-1)
asound.snd_card_next(ctypes.byref(card))
check("the card is gone", card.value == -1, f"next card {card.value}")
sys.exit(1 if failures else 0)
PYTHON
status=$?
[ "$status" -eq 0 ] || { echo "the emulated interface failed $status check(s); its log:" >&2; cat "$ALSA_LOG" >&2; }
exit "$status"
