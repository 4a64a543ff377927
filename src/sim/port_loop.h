// SPDX-License-Identifier: GPL-3.0-or-later
// The simulator program's own loop over a byte stream (a pseudo-terminal's
// master or a device): what arrives goes to the model at the time it was
// read, and the model's answers go out when they are due on the same clock,
// so that a model that keeps the wire rate is heard at the wire rate.
//
// Nobody on the other end (a pseudo-terminal whose slave is closed between
// two runs of the program, a device that hung up) is not an error: the loop
// keeps waiting for someone to come back, and answers that fall due
// meanwhile go nowhere, as on a cable with nothing plugged in.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "sim/byte_record.h"
#include "sim/pseudo_terminal.h"
#include "sim/simulated_tx81z.h"

namespace sim {

class PortLoop {
 public:
  // `record` may be null. The clock starts now.
  PortLoop(int fd, SimulatedTx81z& model, ByteRecord* record);
  // On a pseudo-terminal's master: what is left unread when the slave is
  // closed is thrown away.
  PortLoop(const PseudoTerminal& pty, SimulatedTx81z& model, ByteRecord* record);

  // Serves the stream until `stop_fd` becomes readable. Returns 0, or the
  // error number of a failure of the stream that waiting cannot cure.
  int run(int stop_fd);

  // Microseconds since the loop was made: the times given to the model and
  // written in the record.
  int64_t now_us() const;

  // Bytes read from the stream, and answer bytes that went nowhere.
  uint64_t bytes_received() const { return bytes_received_; }
  uint64_t bytes_dropped() const { return bytes_dropped_; }

 private:
  // Each returns 0 or an error number that ends the loop.
  int take_input();
  int send_due_output();
  void lost_the_other_end();

  const int fd_;
  const PseudoTerminal* const pty_ = nullptr;
  SimulatedTx81z& model_;
  ByteRecord* const record_;
  const std::chrono::steady_clock::time_point start_;
  std::vector<uint8_t> pending_;  // due, not yet taken by the stream
  bool gone_ = false;             // the other end hung up and has not been heard since
  bool resting_ = false;          // wait a while before looking at the stream again
  uint64_t bytes_received_ = 0;
  uint64_t bytes_dropped_ = 0;
};

}  // namespace sim
