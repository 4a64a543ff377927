// The send screen: asks for a bank file, tests it, shows its voice and
// performance names, and sends it to the synthesizer on F3.
#pragma once

namespace screens {

void open_send_screen();
// Forgets the bank file last shown, as at program start.
void reset_send_screen();

}  // namespace screens
