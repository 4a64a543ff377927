// SPDX-License-Identifier: GPL-3.0-or-later
// An emulated USB MIDI interface on ALSA card 0, for tests on machines with no
// sound card. Preloaded into a process (LD_PRELOAD), it gives the process the
// device nodes /dev/snd/controlC0 and /dev/snd/midiC0D0 and plays the kernel's
// side of them, so that the real libasound lists and opens the port as it
// would a real interface:
//
//   control  version, card info, next raw MIDI device, raw MIDI info (with
//            the subdevices still free), preferred subdevice; an empty
//            element list; no PCM or hwdep devices
//   raw MIDI version, info, params (buffer size 32 B..1 MiB, avail_min;
//            setting the input's drops what it held), status (avail, and the
//            overrun count, which it resets), drop, drain (up to 10 s)
//
// The interface has one port (one subdevice each way). Its output buffer
// (4096 bytes until params change it) drains onto the far end at 31,250
// bit/s; a non-blocking write that finds no room gets EAGAIN. What the far
// end sends comes in at the same rate into the input buffer; bytes that find
// it full are counted as overruns and dropped, as is anything that arrives
// while no one has the input open. Closing the port waits (at most 10 s)
// until the output buffer has gone out. A second opener of a direction that
// is taken gets EBUSY (a blocking open waits), from this process or another
// one sharing FAKE_USB_MIDI_DIR.
//
// The descriptors given out are real (one end of a socket pair each), so
// poll(), select() and epoll wait on them as on the kernel's: readable when
// the input holds avail_min bytes, writable when the output has room for
// avail_min. When the far end hangs up the interface counts as unplugged:
// the nodes disappear, every call on an open descriptor fails with ENODEV
// and poll() reports POLLERR (with POLLHUP).
//
// Environment:
//   FAKE_USB_MIDI_PEER  the far end of the MIDI cables: a Unix stream socket
//                       to connect to, or a device or pseudo-terminal to
//                       open (set raw). Unset: nothing is plugged in.
//   FAKE_USB_MIDI_DIR   a directory the processes of one test share: the
//                       port's lock, and `log`, a line for each open, close,
//                       params, drop, drain, refusal and unplug.
//
// Not modelled: O_APPEND sharing of the output, the timestamp framing mode,
// input that arrives before the first read or poll (the kernel's USB driver
// drops it; here it is kept), control events, several cards or ports.

#define _GNU_SOURCE
// The functions below replace the C library's own; fortified inline
// wrappers would stand in their way.
#undef _FORTIFY_SOURCE

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
// The kernel's own structures and ioctl numbers, as libasound uses them.
#include <sound/asound.h>

#define EXPORT __attribute__((visibility("default")))

enum { kControl = 1, kRawmidi = 2 };
enum { kOutput = SNDRV_RAWMIDI_STREAM_OUTPUT, kInput = SNDRV_RAWMIDI_STREAM_INPUT };

static const char kControlPath[] = "/dev/snd/controlC0";
static const char kRawmidiPath[] = "/dev/snd/midiC0D0";
static const int kSoundMajor = 116;
static const int kControlMinor = 0;
static const int kRawmidiMinor = 8;

static const char kCardId[] = "USBMIDI";
static const char kCardDriver[] = "USB-Audio";
static const char kCardName[] = "USB MIDI Interface";
static const char kCardLongName[] = "USB MIDI Interface at usb-0000:00:14.0-2, full speed";
static const char kRawmidiId[] = "USB MIDI";
static const char kPortName[] = "USB MIDI Interface MIDI 1";

static const size_t kDefaultBuffer = 4096;  // the kernel's PAGE_SIZE
static const size_t kMinBuffer = 32;
static const size_t kMaxBuffer = 1024 * 1024;
static const int64_t kWireByteUs = 320;  // 10 bits at 31,250 bit/s
// A pass of the interface that comes late sends no more than this much of
// the wire at once.
static const int64_t kCatchUpUs = 10000;
static const int64_t kDrainLimitUs = 10 * 1000000;
enum {
  kPeerQueue = 65536,  // sent on the wire, not yet taken by the far end
  kWireInQueue = 256,  // taken from the far end, not yet through the wire
};

// ---------------------------------------------------------------------------
// The functions the emulation stands in front of.

static int (*real_open)(const char*, int, ...);
static int (*real_openat)(int, const char*, int, ...);
static int (*real_close)(int);
static ssize_t (*real_read)(int, void*, size_t);
static ssize_t (*real_write)(int, const void*, size_t);
static int (*real_ioctl)(int, unsigned long, ...);
static int (*real_fstat)(int, struct stat*);
static int (*real_stat)(const char*, struct stat*);
static int (*real_lstat)(const char*, struct stat*);
static int (*real_fstatat)(int, const char*, struct stat*, int);
static int (*real_statx)(int, const char*, int, unsigned int, struct statx*);
static int (*real_access)(const char*, int);

static void* next_symbol(const char* name) {
  void* symbol = dlsym(RTLD_NEXT, name);
  if (symbol == NULL) {
    static const char text[] = "fake_usb_midi: a C library function is missing\n";
    syscall(SYS_write, 2, text, sizeof text - 1);
    abort();
  }
  return symbol;
}

#define RESOLVE(name)                                          \
  do {                                                         \
    if (real_##name == NULL) {                                 \
      __typeof__(real_##name) found = next_symbol(#name);      \
      __atomic_store_n(&real_##name, found, __ATOMIC_RELEASE); \
    }                                                          \
  } while (0)

// ---------------------------------------------------------------------------
// The state of the card. One lock guards all of it.

struct ring {
  unsigned char* data;
  size_t size;
  size_t head;
  size_t count;
};

struct file;

struct substream {
  struct file* owner;  // NULL while the direction is not open
  struct ring ring;
  size_t avail_min;
  size_t xruns;           // input: bytes dropped since the last status
  int active_sensing;     // output: an FE goes out when it is closed
  int64_t waiting_since;  // when the first byte now in the ring came
  int64_t wire_free_us;   // when the wire has finished the last byte
};

struct file {
  int kind;
  int fd;       // the process's end of the socket pair
  int inner;    // the emulation's end; -1 once unplugged
  int streams;  // raw MIDI: bit 1 << kOutput, bit 1 << kInput
  int lock_fd;  // raw MIDI: the lock file holding this file's directions
  int preferred_subdevice;
  int subscribed;
  int readable;  // a doorbell byte waits on fd
  int blocked;   // fd's sending side is filled, so fd does not poll writable
};

#define kMaxFiles 1024
static struct file* files[kMaxFiles];

static pthread_mutex_t card_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t card_changed;  // room, data, an empty output, the unplug
static pthread_once_t card_once = PTHREAD_ONCE_INIT;
static struct substream streams[2];
static int unplugged;
static int wake_fd = -1;  // wakes the interface's thread
static int interface_running;
static int log_fd = -1;

// The far end, served by the interface's thread alone.
static int peer_fd = -1;
static unsigned char peer_queue[kPeerQueue];
static size_t peer_queue_len;
static unsigned char wire_in[kWireInQueue];
static size_t wire_in_head;
static size_t wire_in_len;
static int64_t wire_in_since;
static int64_t wire_in_free_us;

static int64_t now_us(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (int64_t)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

static void init_card(void) {
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_init(&card_changed, &attr);
  pthread_condattr_destroy(&attr);
  const char* dir = getenv("FAKE_USB_MIDI_DIR");
  if (dir != NULL && *dir != '\0') {
    char path[4096];
    snprintf(path, sizeof path, "%s/log", dir);
    RESOLVE(open);
    log_fd = real_open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  }
}

static void lock_card(void) {
  pthread_once(&card_once, init_card);
  pthread_mutex_lock(&card_lock);
}

static void unlock_card(void) { pthread_mutex_unlock(&card_lock); }

// One line of the log, written at once so that processes do not mix lines.
static void note(const char* format, ...) {
  if (log_fd < 0) return;
  char line[512];
  int n = snprintf(line, sizeof line, "%d ", (int)getpid());
  va_list args;
  va_start(args, format);
  n += vsnprintf(line + n, sizeof line - (size_t)n - 1, format, args);
  va_end(args);
  if (n > (int)sizeof line - 2) n = (int)sizeof line - 2;
  line[n++] = '\n';
  RESOLVE(write);
  ssize_t ignored = real_write(log_fd, line, (size_t)n);
  (void)ignored;
}

static struct file* fake_file(int fd) {
  if (fd < 0 || fd >= kMaxFiles) return NULL;
  return __atomic_load_n(&files[fd], __ATOMIC_ACQUIRE);
}

static int fail(int error) {
  errno = error;
  return -1;
}

static const char* stream_name(int stream) { return stream == kInput ? "input" : "output"; }

// ---------------------------------------------------------------------------
// Rings.

static int ring_alloc(struct ring* ring, size_t size) {
  unsigned char* data = malloc(size);
  if (data == NULL) return -ENOMEM;
  free(ring->data);
  ring->data = data;
  ring->size = size;
  ring->head = 0;
  ring->count = 0;
  return 0;
}

static void ring_free(struct ring* ring) {
  free(ring->data);
  memset(ring, 0, sizeof *ring);
}

static size_t ring_room(const struct ring* ring) { return ring->size - ring->count; }

static size_t ring_put(struct ring* ring, const unsigned char* bytes, size_t count) {
  size_t n = count < ring_room(ring) ? count : ring_room(ring);
  for (size_t i = 0; i < n; ++i) ring->data[(ring->head + ring->count + i) % ring->size] = bytes[i];
  ring->count += n;
  return n;
}

static size_t ring_take(struct ring* ring, unsigned char* bytes, size_t count) {
  size_t n = count < ring->count ? count : ring->count;
  for (size_t i = 0; i < n; ++i) bytes[i] = ring->data[(ring->head + i) % ring->size];
  ring->head = (ring->head + n) % ring->size;
  ring->count -= n;
  return n;
}

// ---------------------------------------------------------------------------
// Readiness: the socket pair shows what the kernel's poll would.

static void set_readable(struct file* file, int readable) {
  if (file->inner < 0 || file->readable == readable) return;
  if (readable) {
    if (send(file->inner, "r", 1, MSG_DONTWAIT | MSG_NOSIGNAL) == 1) file->readable = 1;
  } else {
    char byte;
    if (recv(file->fd, &byte, 1, MSG_DONTWAIT) == 1) file->readable = 0;
  }
}

// A socket polls writable while less than a quarter of its sending buffer is
// in flight; filling it makes the descriptor stop polling writable.
static void set_writable(struct file* file, int writable) {
  if (file->inner < 0 || file->blocked == !writable) return;
  static const char junk[4096];
  if (!writable) {
    while (send(file->fd, junk, sizeof junk, MSG_DONTWAIT | MSG_NOSIGNAL) > 0) {
    }
    file->blocked = 1;
  } else {
    char sink[4096];
    while (recv(file->inner, sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
    file->blocked = 0;
  }
}

static void update_readiness(void) {
  struct substream* in = &streams[kInput];
  struct substream* out = &streams[kOutput];
  if (in->owner != NULL) {
    set_readable(in->owner, in->ring.count >= in->avail_min && in->ring.count > 0);
  }
  if (out->owner != NULL) set_writable(out->owner, ring_room(&out->ring) >= out->avail_min);
}

static void wake_interface(void) {
  if (wake_fd < 0) return;
  uint64_t one = 1;
  RESOLVE(write);
  ssize_t ignored = real_write(wake_fd, &one, sizeof one);
  (void)ignored;
}

// ---------------------------------------------------------------------------
// The far end and the interface's thread.

static int connect_peer(const char* path) {
  struct stat info;
  RESOLVE(stat);
  RESOLVE(open);
  if (real_stat(path, &info) == 0 && S_ISSOCK(info.st_mode)) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un address = {.sun_family = AF_UNIX};
    snprintf(address.sun_path, sizeof address.sun_path, "%s", path);
    if (fd < 0 || connect(fd, (struct sockaddr*)&address, sizeof address) != 0) {
      if (fd >= 0) close(fd);
      return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
  }
  int fd = real_open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct termios tio;
  if (tcgetattr(fd, &tio) == 0) {
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
  }
  return fd;
}

// The interface is gone: the descriptors the process holds poll POLLERR
// (the socket's peer closes with a byte unread) and every call fails.
static void unplug(void) {
  if (unplugged) return;
  unplugged = 1;
  note("unplugged");
  for (int fd = 0; fd < kMaxFiles; ++fd) {
    struct file* file = files[fd];
    if (file == NULL || file->inner < 0) continue;
    ssize_t ignored = send(file->fd, "x", 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    (void)ignored;
    close(file->inner);
    file->inner = -1;
  }
  if (peer_fd >= 0) close(peer_fd);
  peer_fd = -1;
  pthread_cond_broadcast(&card_changed);
}

// When the head byte of a queue goes onto the wire: right after the byte
// before it, or when it came if the wire was idle, and never far in the past.
static int64_t wire_slot(int64_t wire_free_us, int64_t waiting_since, int64_t now) {
  int64_t at = wire_free_us > waiting_since ? wire_free_us : waiting_since;
  return at < now - kCatchUpUs ? now - kCatchUpUs : at;
}

// Moves what is due; returns when the next byte is due, or -1.
static int64_t serve_wire(int64_t now) {
  int64_t next = -1;
  int changed = 0;
  struct substream* out = &streams[kOutput];
  while (out->ring.count > 0) {
    int64_t at = wire_slot(out->wire_free_us, out->waiting_since, now);
    if (at > now) {
      next = at;
      break;
    }
    unsigned char byte;
    ring_take(&out->ring, &byte, 1);
    if (peer_fd >= 0 && peer_queue_len < kPeerQueue) peer_queue[peer_queue_len++] = byte;
    out->wire_free_us = at + kWireByteUs;
    changed = 1;
  }
  struct substream* in = &streams[kInput];
  while (wire_in_len > 0) {
    int64_t at = wire_slot(wire_in_free_us, wire_in_since, now);
    if (at > now) {
      if (next < 0 || at < next) next = at;
      break;
    }
    unsigned char byte = wire_in[wire_in_head];
    wire_in_head = (wire_in_head + 1) % kWireInQueue;
    --wire_in_len;
    wire_in_free_us = at + kWireByteUs;
    if (in->owner != NULL) {
      if (ring_put(&in->ring, &byte, 1) == 0) {
        if (in->xruns++ == 0) note("input overrun");
      }
      changed = 1;
    }
  }
  if (changed) {
    update_readiness();
    pthread_cond_broadcast(&card_changed);
  }
  return next;
}

static void take_from_peer(void) {
  RESOLVE(read);
  while (wire_in_len < kWireInQueue) {
    unsigned char buffer[kWireInQueue];
    ssize_t n = real_read(peer_fd, buffer, kWireInQueue - wire_in_len);
    if (n > 0) {
      if (wire_in_len == 0) wire_in_since = now_us();
      for (ssize_t i = 0; i < n; ++i) {
        wire_in[(wire_in_head + wire_in_len) % kWireInQueue] = buffer[i];
        ++wire_in_len;
      }
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    unplug();  // end of file or an error: the far end hung up
    return;
  }
}

static void give_to_peer(void) {
  RESOLVE(write);
  while (peer_queue_len > 0) {
    ssize_t n = send(peer_fd, peer_queue, peer_queue_len, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0 && errno == ENOTSOCK) n = real_write(peer_fd, peer_queue, peer_queue_len);
    if (n > 0) {
      memmove(peer_queue, peer_queue + n, peer_queue_len - (size_t)n);
      peer_queue_len -= (size_t)n;
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    unplug();
    return;
  }
}

static void* interface_main(void* unused) {
  (void)unused;
  lock_card();
  while (!unplugged) {
    int64_t now = now_us();
    int64_t next = serve_wire(now);
    int peer = peer_fd;
    short events = 0;
    if (wire_in_len < kWireInQueue) events |= POLLIN;
    if (peer_queue_len > 0) events |= POLLOUT;
    unlock_card();

    struct pollfd fds[2] = {{wake_fd, POLLIN, 0}, {peer, events, 0}};
    int timeout = -1;
    if (next >= 0) timeout = (int)((next - now_us() + 999) / 1000);
    if (timeout < -1 || (next >= 0 && timeout < 0)) timeout = 0;
    int ready = poll(fds, peer >= 0 ? 2 : 1, timeout);

    lock_card();
    if (ready > 0 && (fds[0].revents & POLLIN)) {
      uint64_t value;
      RESOLVE(read);
      ssize_t ignored = real_read(wake_fd, &value, sizeof value);
      (void)ignored;
    }
    if (ready > 0 && peer >= 0 && peer_fd == peer) {
      if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) take_from_peer();
      if (!unplugged && (fds[1].revents & POLLOUT)) give_to_peer();
    }
    if (!unplugged && peer_fd >= 0 && peer_queue_len > 0) give_to_peer();
  }
  interface_running = 0;
  unlock_card();
  return NULL;
}

// Called with the card locked, on the first open of the port.
static void start_interface(void) {
  if (interface_running || unplugged) return;
  if (wake_fd < 0) wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  const char* peer = getenv("FAKE_USB_MIDI_PEER");
  if (peer_fd < 0 && peer != NULL && *peer != '\0') {
    peer_fd = connect_peer(peer);
    if (peer_fd < 0) note("far end %s: %s", peer, strerror(errno));
  }
  pthread_t thread;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  // The thread starts with every signal blocked, so none lands on it.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  if (pthread_create(&thread, &attr, interface_main, NULL) == 0) interface_running = 1;
  pthread_sigmask(SIG_SETMASK, &old, NULL);
  pthread_attr_destroy(&attr);
}

// ---------------------------------------------------------------------------
// Opening and closing.

// The port's lock, shared with the other processes of the test: one byte a
// direction, held as an open-file-description lock.
static int lock_streams(int streams_wanted, int wait, int* lock_fd) {
  *lock_fd = -1;
  const char* dir = getenv("FAKE_USB_MIDI_DIR");
  if (dir == NULL || *dir == '\0') return 0;
  char path[4096];
  snprintf(path, sizeof path, "%s/midiC0D0.lock", dir);
  RESOLVE(open);
  int fd = real_open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return 0;
  for (int stream = kOutput; stream <= kInput; ++stream) {
    if (!(streams_wanted & (1 << stream))) continue;
    struct flock lock = {.l_type = F_WRLCK, .l_whence = SEEK_SET, .l_start = stream, .l_len = 1};
    if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) != 0) {
      int error = errno;
      close(fd);
      return error == EINTR ? -EINTR : -EBUSY;
    }
  }
  *lock_fd = fd;
  return 0;
}

// Whether a process other than this one holds `stream`.
static int held_elsewhere(int stream) {
  const char* dir = getenv("FAKE_USB_MIDI_DIR");
  if (dir == NULL || *dir == '\0') return 0;
  char path[4096];
  snprintf(path, sizeof path, "%s/midiC0D0.lock", dir);
  RESOLVE(open);
  int fd = real_open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct flock lock = {.l_type = F_RDLCK, .l_whence = SEEK_SET, .l_start = stream, .l_len = 1};
  int held = fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
  close(fd);
  return held;
}

static int preferred_subdevice(void) {
  for (int fd = 0; fd < kMaxFiles; ++fd) {
    struct file* file = files[fd];
    if (file != NULL && file->kind == kControl && file->preferred_subdevice >= 0)
      return file->preferred_subdevice;
  }
  return -1;
}

static int open_fake(int kind, int flags) {
  const int access = flags & O_ACCMODE;
  int wanted = 0;
  if (kind == kRawmidi) {
    if ((flags & O_APPEND) && !(flags & O_NONBLOCK)) return fail(EINVAL);
    if (access != O_WRONLY) wanted |= 1 << kInput;
    if (access != O_RDONLY) wanted |= 1 << kOutput;
  }
  lock_card();
  if (unplugged) {
    unlock_card();
    return fail(ENOENT);
  }
  if (kind == kRawmidi && preferred_subdevice() > 0) {
    unlock_card();
    return fail(ENODEV);
  }
  for (;;) {
    int taken = 0;
    for (int stream = kOutput; stream <= kInput; ++stream) {
      if ((wanted & (1 << stream)) && streams[stream].owner != NULL) taken = 1;
    }
    if (!taken) break;
    if (flags & O_NONBLOCK) {
      note("open %s: busy", kRawmidiPath);
      unlock_card();
      return fail(EBUSY);
    }
    pthread_cond_wait(&card_changed, &card_lock);
    if (unplugged) {
      unlock_card();
      return fail(ENODEV);
    }
  }
  int lock_fd = -1;
  if (kind == kRawmidi) {
    unlock_card();  // the lock may wait for another process
    int error = lock_streams(wanted, !(flags & O_NONBLOCK), &lock_fd);
    lock_card();
    if (error == 0 && (unplugged || (wanted & (1 << kInput) && streams[kInput].owner) ||
                       (wanted & (1 << kOutput) && streams[kOutput].owner))) {
      error = unplugged ? -ENODEV : -EBUSY;
    }
    if (error < 0) {
      if (lock_fd >= 0) close(lock_fd);
      if (error == -EBUSY) note("open %s: busy", kRawmidiPath);
      unlock_card();
      return fail(-error);
    }
  }
  int pair[2] = {-1, -1};
  int type = SOCK_STREAM | ((flags & O_CLOEXEC) ? SOCK_CLOEXEC : 0);
  int error = socketpair(AF_UNIX, type, 0, pair) == 0 ? 0 : errno;
  if (error == 0 && pair[0] >= kMaxFiles) {
    close(pair[0]);
    close(pair[1]);
    error = EMFILE;
  }
  if (error != 0) {
    if (lock_fd >= 0) close(lock_fd);
    unlock_card();
    return fail(error);
  }
  // A small sending buffer, so that filling it (to stop the descriptor
  // polling writable) takes little.
  int small = 4096;
  setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  fcntl(pair[1], F_SETFD, FD_CLOEXEC);
  if (flags & O_NONBLOCK) fcntl(pair[0], F_SETFL, fcntl(pair[0], F_GETFL) | O_NONBLOCK);

  struct file* file = calloc(1, sizeof *file);
  if (file == NULL) {
    close(pair[0]);
    close(pair[1]);
    if (lock_fd >= 0) close(lock_fd);
    unlock_card();
    return fail(ENOMEM);
  }
  file->kind = kind;
  file->fd = pair[0];
  file->inner = pair[1];
  file->lock_fd = lock_fd;
  file->preferred_subdevice = -1;
  if (kind == kRawmidi) {
    file->streams = wanted;
    for (int stream = kOutput; stream <= kInput; ++stream) {
      if (!(wanted & (1 << stream))) continue;
      struct substream* s = &streams[stream];
      memset(s, 0, sizeof *s);
      ring_alloc(&s->ring, kDefaultBuffer);
      s->avail_min = 1;
      s->owner = file;
    }
    start_interface();
    note("open %s %s%s", kRawmidiPath,
         access == O_RDWR     ? "O_RDWR"
         : access == O_WRONLY ? "O_WRONLY"
                              : "O_RDONLY",
         (flags & O_NONBLOCK) ? "|O_NONBLOCK" : "");
  }
  __atomic_store_n(&files[file->fd], file, __ATOMIC_RELEASE);
  update_readiness();
  unlock_card();
  return file->fd;
}

// Waits (with the card locked) until the output has gone out or the time is
// up; false when it ran out.
static int wait_for_empty_output(void) {
  struct timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += kDrainLimitUs / 1000000;
  while (streams[kOutput].ring.count > 0 && !unplugged) {
    if (pthread_cond_timedwait(&card_changed, &card_lock, &deadline) == ETIMEDOUT) return 0;
  }
  return 1;
}

// The file behind `fd`, looked up again with the card locked: another thread
// may have closed it meanwhile.
static struct file* locked_file(int fd) { return fd >= 0 && fd < kMaxFiles ? files[fd] : NULL; }

static int close_fake(int fd) {
  lock_card();
  struct file* file = locked_file(fd);
  if (file == NULL) {
    unlock_card();
    return fail(EBADF);
  }
  // Gone from the table at once, so that a second close cannot take it too.
  __atomic_store_n(&files[fd], NULL, __ATOMIC_RELEASE);
  if (file->kind == kRawmidi) {
    struct substream* out = &streams[kOutput];
    if ((file->streams & (1 << kOutput)) && !unplugged) {
      if (out->active_sensing) {
        static const unsigned char active_sensing = 0xFE;
        if (out->ring.count == 0) out->waiting_since = now_us();
        ring_put(&out->ring, &active_sensing, 1);
        wake_interface();
      }
      wait_for_empty_output();
    }
    for (int stream = kOutput; stream <= kInput; ++stream) {
      if (!(file->streams & (1 << stream))) continue;
      ring_free(&streams[stream].ring);
      streams[stream].owner = NULL;
    }
    if (file->lock_fd >= 0) close(file->lock_fd);
    note("close %s", kRawmidiPath);
  }
  if (file->inner >= 0) close(file->inner);
  RESOLVE(close);
  int result = real_close(file->fd);
  free(file);
  pthread_cond_broadcast(&card_changed);
  unlock_card();
  return result;
}

// The process's end closes what it still holds, and the kernel's last close
// of the port waits until its output has gone out.
__attribute__((destructor)) static void drain_at_exit(void) {
  lock_card();
  if (streams[kOutput].owner != NULL) wait_for_empty_output();
  unlock_card();
}

static int fake_kind(const char* path) {
  if (path == NULL) return 0;
  if (strcmp(path, kControlPath) == 0) return kControl;
  if (strcmp(path, kRawmidiPath) == 0) return kRawmidi;
  return 0;
}

static int nonblocking(const struct file* file) {
  return (fcntl(file->fd, F_GETFL) & O_NONBLOCK) != 0;
}

// ---------------------------------------------------------------------------
// Reading and writing the port.

static ssize_t read_fake(int fd, void* buffer, size_t count) {
  lock_card();
  ssize_t result;
  struct substream* in = &streams[kInput];
  struct file* file = locked_file(fd);
  if (file == NULL) {
    result = fail(EBADF);
  } else if (unplugged) {
    result = fail(ENODEV);
  } else if (file->kind == kControl) {
    result = fail(file->subscribed ? EAGAIN : EBADFD);
  } else if (!(file->streams & (1 << kInput))) {
    result = fail(EIO);
  } else if (count == 0) {
    result = 0;
  } else {
    while (in->ring.count < in->avail_min && !unplugged && !nonblocking(file)) {
      pthread_cond_wait(&card_changed, &card_lock);
      if (locked_file(fd) != file) break;
    }
    if (locked_file(fd) != file) {
      result = fail(EBADF);
    } else if (unplugged) {
      result = fail(ENODEV);
    } else if (in->ring.count < in->avail_min || in->ring.count == 0) {
      result = fail(EAGAIN);
    } else {
      result = (ssize_t)ring_take(&in->ring, buffer, count);
      update_readiness();
    }
  }
  unlock_card();
  return result;
}

static ssize_t write_fake(int fd, const void* buffer, size_t count) {
  lock_card();
  ssize_t result = 0;
  struct substream* out = &streams[kOutput];
  const unsigned char* bytes = buffer;
  struct file* file = locked_file(fd);
  if (file == NULL) {
    result = fail(EBADF);
  } else if (unplugged) {
    result = fail(ENODEV);
  } else if (file->kind == kControl) {
    result = fail(EINVAL);
  } else if (!(file->streams & (1 << kOutput))) {
    result = fail(EIO);
  } else {
    size_t done = 0;
    while (done < count) {
      if (ring_room(&out->ring) < out->avail_min || ring_room(&out->ring) == 0) {
        if (nonblocking(file)) break;
        pthread_cond_wait(&card_changed, &card_lock);
        if (unplugged || locked_file(fd) != file) break;
        continue;
      }
      if (out->ring.count == 0) {
        out->waiting_since = now_us();
        wake_interface();
      }
      done += ring_put(&out->ring, bytes + done, count - done);
      if (nonblocking(file)) break;
    }
    update_readiness();
    if (done > 0) {
      result = (ssize_t)done;
    } else if (locked_file(fd) != file) {
      result = fail(EBADF);
    } else {
      result = fail(unplugged ? ENODEV : EAGAIN);
    }
  }
  unlock_card();
  return result;
}

// ---------------------------------------------------------------------------
// The ioctls.

static void copy_name(unsigned char* into, size_t size, const char* text) {
  memset(into, 0, size);
  strncpy((char*)into, text, size - 1);
}

static int held(int stream) { return streams[stream].owner != NULL || held_elsewhere(stream); }

static void fill_rawmidi_info(struct snd_rawmidi_info* info, int stream) {
  memset(info, 0, sizeof *info);
  info->card = 0;
  info->device = 0;
  info->subdevice = 0;
  info->stream = stream;
  info->flags = SNDRV_RAWMIDI_INFO_OUTPUT | SNDRV_RAWMIDI_INFO_INPUT | SNDRV_RAWMIDI_INFO_DUPLEX;
  copy_name(info->id, sizeof info->id, kRawmidiId);
  copy_name(info->name, sizeof info->name, kCardName);
  copy_name(info->subname, sizeof info->subname, kPortName);
  info->subdevices_count = 1;
  info->subdevices_avail = held(stream) ? 0 : 1;
}

static int control_ioctl(struct file* file, unsigned long request, void* arg) {
  switch (request) {
    case SNDRV_CTL_IOCTL_PVERSION:
      *(int*)arg = SNDRV_CTL_VERSION;
      return 0;
    case SNDRV_CTL_IOCTL_CARD_INFO: {
      struct snd_ctl_card_info* info = arg;
      memset(info, 0, sizeof *info);
      info->card = 0;
      copy_name(info->id, sizeof info->id, kCardId);
      copy_name(info->driver, sizeof info->driver, kCardDriver);
      copy_name(info->name, sizeof info->name, kCardName);
      copy_name(info->longname, sizeof info->longname, kCardLongName);
      copy_name(info->mixername, sizeof info->mixername, "USB Mixer");
      return 0;
    }
    case SNDRV_CTL_IOCTL_RAWMIDI_NEXT_DEVICE:
      *(int*)arg = *(int*)arg < 0 ? 0 : -1;
      return 0;
    case SNDRV_CTL_IOCTL_RAWMIDI_INFO: {
      struct snd_rawmidi_info* info = arg;
      if (info->device != 0) return -ENXIO;
      if (info->stream != kInput && info->stream != kOutput) return -EINVAL;
      if (info->subdevice != 0) return -ENXIO;
      fill_rawmidi_info(info, info->stream);
      return 0;
    }
    case SNDRV_CTL_IOCTL_RAWMIDI_PREFER_SUBDEVICE:
      file->preferred_subdevice = *(int*)arg;
      return 0;
    case SNDRV_CTL_IOCTL_PCM_NEXT_DEVICE:
    case SNDRV_CTL_IOCTL_HWDEP_NEXT_DEVICE:
      *(int*)arg = -1;
      return 0;
    case SNDRV_CTL_IOCTL_PCM_PREFER_SUBDEVICE:
      return 0;
    case SNDRV_CTL_IOCTL_ELEM_LIST: {
      struct snd_ctl_elem_list* list = arg;
      list->used = 0;
      list->count = 0;
      return 0;
    }
    case SNDRV_CTL_IOCTL_SUBSCRIBE_EVENTS: {
      int* value = arg;
      if (*value < 0) {
        *value = file->subscribed;
      } else {
        file->subscribed = *value != 0;
      }
      return 0;
    }
    case SNDRV_CTL_IOCTL_POWER_STATE:
      *(int*)arg = SNDRV_CTL_POWER_D0;
      return 0;
    default:
      return -ENOTTY;
  }
}

static const char* mode_text(const struct snd_rawmidi_params* params) {
  return params->mode == 0 ? "" : " mode=framing";
}

static int rawmidi_params(struct file* file, struct snd_rawmidi_params* params) {
  int stream = params->stream;
  if ((stream != kInput && stream != kOutput) || !(file->streams & (1 << stream))) return -EINVAL;
  struct substream* s = &streams[stream];
  if (stream == kOutput) {
    if (!wait_for_empty_output()) note("drain output: timed out");
    s->ring.count = 0;
  } else {
    s->ring.count = 0;  // setting the input's parameters drops what it held
  }
  int result = 0;
  if (params->buffer_size < kMinBuffer || params->buffer_size > kMaxBuffer ||
      params->avail_min < 1 || params->avail_min > params->buffer_size ||
      (stream == kInput && (params->mode & SNDRV_RAWMIDI_MODE_FRAMING_MASK) != 0)) {
    result = -EINVAL;
  } else {
    if (params->buffer_size != s->ring.size) result = ring_alloc(&s->ring, params->buffer_size);
    if (result == 0) {
      s->avail_min = params->avail_min;
      if (stream == kOutput) s->active_sensing = !params->no_active_sensing;
    }
  }
  note("params %s buffer_size=%zu avail_min=%zu no_active_sensing=%u%s -> %s", stream_name(stream),
       params->buffer_size, params->avail_min, params->no_active_sensing, mode_text(params),
       result == 0 ? "0" : strerror(-result));
  update_readiness();
  return result;
}

static int rawmidi_ioctl(struct file* file, unsigned long request, void* arg) {
  switch (request) {
    case SNDRV_RAWMIDI_IOCTL_PVERSION:
      *(int*)arg = SNDRV_RAWMIDI_VERSION;
      return 0;
    case SNDRV_RAWMIDI_IOCTL_USER_PVERSION:
      return 0;
    case SNDRV_RAWMIDI_IOCTL_INFO: {
      struct snd_rawmidi_info* info = arg;
      int stream = info->stream;
      if (stream != kInput && stream != kOutput) return -EINVAL;
      if (!(file->streams & (1 << stream))) return -ENODEV;
      fill_rawmidi_info(info, stream);
      return 0;
    }
    case SNDRV_RAWMIDI_IOCTL_PARAMS:
      return rawmidi_params(file, arg);
    case SNDRV_RAWMIDI_IOCTL_STATUS: {
      struct snd_rawmidi_status* status = arg;
      int stream = status->stream;
      if ((stream != kInput && stream != kOutput) || !(file->streams & (1 << stream)))
        return -EINVAL;
      struct substream* s = &streams[stream];
      memset(status, 0, sizeof *status);
      status->stream = stream;
      clock_gettime(CLOCK_MONOTONIC, &status->tstamp);
      if (stream == kInput) {
        status->avail = s->ring.count;
        status->xruns = s->xruns;
        s->xruns = 0;
      } else {
        status->avail = ring_room(&s->ring);
      }
      return 0;
    }
    case SNDRV_RAWMIDI_IOCTL_DROP: {
      int stream = *(int*)arg;
      if (stream != kOutput || !(file->streams & (1 << kOutput))) return -EINVAL;
      streams[kOutput].ring.count = 0;
      note("drop output");
      update_readiness();
      return 0;
    }
    case SNDRV_RAWMIDI_IOCTL_DRAIN: {
      int stream = *(int*)arg;
      if ((stream != kInput && stream != kOutput) || !(file->streams & (1 << stream)))
        return -EINVAL;
      int result = 0;
      if (stream == kOutput) {
        if (!wait_for_empty_output()) result = -EIO;
        if (unplugged) result = -ENODEV;
      } else {
        streams[kInput].ring.count = 0;
      }
      note("drain %s -> %s", stream_name(stream), result == 0 ? "0" : strerror(-result));
      update_readiness();
      return result;
    }
    default:
      return -ENOTTY;
  }
}

static int ioctl_fake(int fd, unsigned long request, void* arg) {
  lock_card();
  int result;
  struct file* file = locked_file(fd);
  if (file == NULL) {
    result = -EBADF;
  } else if (unplugged) {
    result = -ENODEV;
  } else if (arg == NULL && _IOC_SIZE(request) > 0) {
    result = -EFAULT;
  } else if (file->kind == kControl) {
    result = control_ioctl(file, request, arg);
  } else {
    result = rawmidi_ioctl(file, request, arg);
  }
  if (result == -ENOTTY) note("ioctl %#lx: unknown", request);
  unlock_card();
  return result < 0 ? fail(-result) : result;
}

// ---------------------------------------------------------------------------
// What stat() shows of the nodes.

static void fill_stat(struct stat* info, int kind) {
  memset(info, 0, sizeof *info);
  const int minor_number = kind == kControl ? kControlMinor : kRawmidiMinor;
  info->st_dev = makedev(0, 5);
  info->st_ino = 1000 + (ino_t)minor_number;
  info->st_mode = S_IFCHR | 0660;
  info->st_nlink = 1;
  info->st_uid = getuid();
  info->st_gid = getgid();
  info->st_rdev = makedev(kSoundMajor, minor_number);
  info->st_blksize = 4096;
}

static void fill_statx(struct statx* info, int kind) {
  struct stat plain;
  fill_stat(&plain, kind);
  memset(info, 0, sizeof *info);
  info->stx_mask = STATX_BASIC_STATS;
  info->stx_blksize = (uint32_t)plain.st_blksize;
  info->stx_nlink = (uint32_t)plain.st_nlink;
  info->stx_uid = plain.st_uid;
  info->stx_gid = plain.st_gid;
  info->stx_mode = (uint16_t)plain.st_mode;
  info->stx_ino = plain.st_ino;
  info->stx_rdev_major = (uint32_t)kSoundMajor;
  info->stx_rdev_minor = (uint32_t)minor(plain.st_rdev);
  info->stx_dev_major = 0;
  info->stx_dev_minor = 5;
}

// The kind of node `path` names while the card is there, else 0.
static int present_node(const char* path) {
  int kind = fake_kind(path);
  if (kind == 0) return 0;
  lock_card();
  int gone = unplugged;
  unlock_card();
  return gone ? -1 : kind;
}

// ---------------------------------------------------------------------------
// The entry points.

static int open_path(const char* path, int flags) {
  int kind = present_node(path);
  if (kind < 0) return fail(ENOENT);
  return open_fake(kind, flags);
}

static int wants_mode(int flags) { return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE; }

EXPORT int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (wants_mode(flags)) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  if (fake_kind(path)) return open_path(path, flags);
  RESOLVE(open);
  return real_open(path, flags, mode);
}

EXPORT int open64(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (wants_mode(flags)) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  if (fake_kind(path)) return open_path(path, flags);
  RESOLVE(open);
  return real_open(path, flags | O_LARGEFILE, mode);
}

EXPORT int __open_2(const char* path, int flags) { return open(path, flags); }
EXPORT int __open64_2(const char* path, int flags) { return open64(path, flags); }

EXPORT int openat(int dirfd, const char* path, int flags, ...) {
  mode_t mode = 0;
  if (wants_mode(flags)) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  if (fake_kind(path)) return open_path(path, flags);
  RESOLVE(openat);
  return real_openat(dirfd, path, flags, mode);
}

EXPORT int openat64(int dirfd, const char* path, int flags, ...) {
  mode_t mode = 0;
  if (wants_mode(flags)) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  if (fake_kind(path)) return open_path(path, flags);
  RESOLVE(openat);
  return real_openat(dirfd, path, flags | O_LARGEFILE, mode);
}

EXPORT int __openat_2(int dirfd, const char* path, int flags) { return openat(dirfd, path, flags); }
EXPORT int __openat64_2(int dirfd, const char* path, int flags) {
  return openat64(dirfd, path, flags);
}

EXPORT int close(int fd) {
  if (fake_file(fd) != NULL) return close_fake(fd);
  RESOLVE(close);
  return real_close(fd);
}

EXPORT ssize_t read(int fd, void* buffer, size_t count) {
  if (fake_file(fd) != NULL) return read_fake(fd, buffer, count);
  RESOLVE(read);
  return real_read(fd, buffer, count);
}

EXPORT ssize_t __read_chk(int fd, void* buffer, size_t count, size_t buffer_size) {
  if (count > buffer_size) abort();
  return read(fd, buffer, count);
}

EXPORT ssize_t write(int fd, const void* buffer, size_t count) {
  if (fake_file(fd) != NULL) return write_fake(fd, buffer, count);
  RESOLVE(write);
  return real_write(fd, buffer, count);
}

EXPORT int ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  void* arg = va_arg(args, void*);
  va_end(args);
  if (fake_file(fd) != NULL) return ioctl_fake(fd, request, arg);
  RESOLVE(ioctl);
  return real_ioctl(fd, request, arg);
}

// The kind of node `fd` is open on, else 0.
static int open_kind(int fd) {
  if (fake_file(fd) == NULL) return 0;
  lock_card();
  struct file* file = locked_file(fd);
  int kind = file != NULL ? file->kind : 0;
  unlock_card();
  return kind;
}

EXPORT int fstat(int fd, struct stat* info) {
  const int open_as = open_kind(fd);
  if (open_as != 0) {
    fill_stat(info, open_as);
    return 0;
  }
  RESOLVE(fstat);
  return real_fstat(fd, info);
}

EXPORT int stat(const char* path, struct stat* info) {
  int kind = present_node(path);
  if (kind < 0) return fail(ENOENT);
  if (kind > 0) {
    fill_stat(info, kind);
    return 0;
  }
  RESOLVE(stat);
  return real_stat(path, info);
}

EXPORT int lstat(const char* path, struct stat* info) {
  int kind = present_node(path);
  if (kind < 0) return fail(ENOENT);
  if (kind > 0) {
    fill_stat(info, kind);
    return 0;
  }
  RESOLVE(lstat);
  return real_lstat(path, info);
}

EXPORT int fstatat(int dirfd, const char* path, struct stat* info, int flags) {
  if ((flags & AT_EMPTY_PATH) && path[0] == '\0') {
    const int open_as = open_kind(dirfd);
    if (open_as != 0) {
      fill_stat(info, open_as);
      return 0;
    }
  }
  int kind = present_node(path);
  if (kind < 0) return fail(ENOENT);
  if (kind > 0) {
    fill_stat(info, kind);
    return 0;
  }
  RESOLVE(fstatat);
  return real_fstatat(dirfd, path, info, flags);
}

// On this platform struct stat64 is laid out as struct stat.
_Static_assert(sizeof(struct stat64) == sizeof(struct stat), "struct stat64 is struct stat");
EXPORT int fstat64(int fd, struct stat64* info) { return fstat(fd, (struct stat*)info); }
EXPORT int stat64(const char* path, struct stat64* info) { return stat(path, (struct stat*)info); }
EXPORT int lstat64(const char* path, struct stat64* info) {
  return lstat(path, (struct stat*)info);
}
EXPORT int fstatat64(int dirfd, const char* path, struct stat64* info, int flags) {
  return fstatat(dirfd, path, (struct stat*)info, flags);
}

EXPORT int statx(int dirfd, const char* path, int flags, unsigned int mask, struct statx* info) {
  if ((flags & AT_EMPTY_PATH) && path[0] == '\0') {
    const int open_as = open_kind(dirfd);
    if (open_as != 0) {
      fill_statx(info, open_as);
      return 0;
    }
  }
  int kind = present_node(path);
  if (kind < 0) return fail(ENOENT);
  if (kind > 0) {
    fill_statx(info, kind);
    return 0;
  }
  RESOLVE(statx);
  return real_statx(dirfd, path, flags, mask, info);
}

EXPORT int access(const char* path, int mode) {
  int kind = present_node(path);
  if (kind < 0) return fail(ENOENT);
  if (kind > 0) return (mode & X_OK) ? fail(EACCES) : 0;
  RESOLVE(access);
  return real_access(path, mode);
}
