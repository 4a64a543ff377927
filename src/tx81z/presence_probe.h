// The presence probe: at start-up, asks the synthesizer for its system
// set-up data and notes in the pending message when no answer begins within
// three seconds.
#pragma once

namespace tx81z {

void presence_probe();

}  // namespace tx81z
