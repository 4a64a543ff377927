// Receive a bank: the Receive screen, where F3, F4 and F5 ask the
// synthesizer for a Voice, a Performance or an All-Data bank and save what
// it sends in a bank file.
#pragma once

#include <string>

namespace tx81z {

// Bound to F4 by the main menu loop; returns after drawing the main menu.
void open_receive_screen();

// The screen's key handlers; each runs the whole receive.
void choose_voice_bank();
void choose_performance_bank();
void choose_all_data_bank();

// The file name for a typed name. The default extension concerns the last
// component of the path only: without a "." it is cut to its first 7
// characters and gets ".TXZ"; with one the name is used as typed. A name
// whose last component is empty ("/", "banks/") is thrown as a bad file
// name (DiskError 64).
std::string with_default_extension(const std::string& typed);

}  // namespace tx81z
