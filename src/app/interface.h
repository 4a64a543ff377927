// SPDX-License-Identifier: GPL-3.0-or-later
// The MPU-401 as the program opens it: at port 0x330 on interrupt line 2, in
// UART mode, collecting what it receives into the driver's ring.
#pragma once

namespace app {

struct InterfaceOpened {
  bool present = false;    // the interface answered its reset
  bool uart_mode = false;  // and acknowledged the UART-mode command
};

// Opens the MIDI port, enters UART mode and selects buffered receive; the
// MPU-present flag says whether the interface was found.
InterfaceOpened open_interface();

}  // namespace app
