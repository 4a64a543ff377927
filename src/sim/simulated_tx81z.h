// SPDX-License-Identifier: GPL-3.0-or-later
// A model of the TX81Z's System Exclusive side, as strict as the real unit.
// Bytes the program sends arrive through receive(); the model answers every
// dump request the synthesizer answers with complete bulk dumps, scheduled
// on a timeline in microseconds at the MIDI wire rate, and keeps what it is
// sent: bulk dumps, and parameter changes by the unit's rules for them
// (parameter_change.h). It knows nothing of links or
// clocks: the caller says what time it is.
//
// Like the real one it takes SysEx only on its basic receive channel and
// while Exclusive is on, refuses bank and set-up dumps under memory protect,
// writes a dump's data as it arrives (a wrong checksum leaves it written),
// and is busy for a while after storing a bank and after each parameter
// change: what arrives meanwhile waits in its receive buffer, and when that
// overflows the buffer is emptied and the rest of the message is lost. Its display messages are
// kept for tests, and so are the notes it is played on its receive channel,
// each note-on with the voice in its edit buffer. Its front panel takes the
// remote switches and program changes, as far as storing one voice needs.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "sim/front_panel.h"
#include "sim/initial_bank.h"
#include "sim/options.h"
#include "sim/parameter_change.h"

namespace sim {

// One byte on a MIDI cable and the time its last bit arrived.
struct TimedByte {
  int64_t at_us;
  uint8_t byte;
};

// What the synthesizer's display shows after a message.
struct DisplayMessage {
  int64_t at_us;
  std::string text;
};

// A note it was played: note-on, note-off (a note-on of velocity 0 too) or
// All Notes Off (the control change 7B), on its receive channel.
struct NoteEvent {
  enum class Kind { kNoteOn, kNoteOff, kAllNotesOff };
  int64_t at_us = 0;
  Kind kind = Kind::kNoteOn;
  int channel = 0;  // 0-15
  int note = 0;     // not for All Notes Off
  int velocity = 0;
  // For a note-on, the voice in the edit buffer: its name, and the ACED and
  // VCED dumps it would send of it then.
  std::string voice_name;
  std::vector<uint8_t> edit_buffer;
  // And the operator switches then (bit 3 OP1 ... bit 0 OP4, 1 = on).
  uint8_t operator_switches = kAllOperatorsOn;
};

// What a unit's edit buffer holds of a voice record sent to it as the
// ACED and VCED dumps for `device`, in the form NoteEvent::edit_buffer
// gives it: the voice as the unit keeps it.
std::vector<uint8_t> kept_edit_buffer(std::span<const uint8_t, 128> record, int device = 0);

// One line for a note event: "note-on 1 C3 (60) velocity 100 at 1.250000 s
// voice \"E.PIANO 1 \"", and " operators 1011" after it when some are off.
std::string note_event_text(const NoteEvent& event);

// The bulk dumps it sends and takes.
enum class Dump {
  kVoiceEdit,           // VCED
  kVoiceBank,           // VMEM
  kAdditionalEdit,      // ACED
  kPerformanceEdit,     // PCED
  kPerformanceBank,     // PMEM
  kSystemSetup,         // S0
  kProgramChangeTable,  // S1
  kEffects,             // S2
  kOctaveTuning,        // MCRTE0
  kFullTuning,          // MCRTE1
};

inline constexpr char kMidiReceived[] = " Midi Received ";
inline constexpr char kChecksumError[] = "Midi CSUM Error";
inline constexpr char kMemoryProtected[] = "Memory Protected";
inline constexpr char kBufferFull[] = "Midi Buffer Full";

class SimulatedTx81z {
 public:
  explicit SimulatedTx81z(const Options& options = {});

  // MIDI IN: a byte from the program, arriving at `at_us`. Times never go
  // back.
  void receive(uint8_t byte, int64_t at_us);
  void receive(std::span<const uint8_t> bytes, int64_t at_us);
  // Lets time pass to `now_us`: once it is no longer busy, it takes what
  // waited in its receive buffer.
  void advance_to(int64_t now_us);

  // MIDI OUT: moves into `buffer` up to `max` bytes that are due by `now_us`
  // (time passes to `now_us` first).
  size_t transmit(uint8_t* buffer, size_t max, int64_t now_us);
  // Every byte scheduled so far, whenever it is due, with its time.
  std::vector<TimedByte> take_all_output();
  // When the next byte is due, or when it will take bytes that wait in its
  // receive buffer (which may schedule more); -1 when neither.
  int64_t next_output_us() const;

  // The dumps it would send now, from its memory.
  std::vector<uint8_t> voice_bank_dump() const;
  std::vector<uint8_t> performance_bank_dump() const;
  std::vector<uint8_t> system_setup_dump() const;
  std::vector<uint8_t> program_change_table_dump() const;
  std::vector<uint8_t> effects_dump() const;
  std::vector<uint8_t> octave_tuning_dump() const;
  std::vector<uint8_t> full_tuning_dump() const;
  std::vector<uint8_t> voice_edit_dump() const;        // VCED
  std::vector<uint8_t> additional_edit_dump() const;   // ACED
  std::vector<uint8_t> performance_edit_dump() const;  // PCED
  std::vector<uint8_t> dump_of(Dump dump) const;

  // The edit buffers as it holds them (the VCED's 87-92 as last received;
  // the dumps send them neutral), and the operator switches, kept apart from
  // the voice: bit 3 OP1 ... bit 0 OP4, 1 = on.
  const VoiceEdit& voice_edit() const { return voice_edit_; }
  const AdditionalEdit& additional_edit() const { return additional_edit_; }
  const PerformanceEdit& performance_edit() const { return performance_edit_; }
  uint8_t operator_switches() const { return operator_switches_; }
  // One line each, as a request for them would return them, at a time (see
  // parameter_change.h).
  std::string voice_edit_buffer_text(int64_t at_us) const;
  std::string performance_edit_buffer_text(int64_t at_us) const;
  const SystemSetup& system_setup() const { return setup_; }
  const ProgramChangeTable& program_change_table() const { return program_changes_; }
  const OctaveTuning& octave_tuning() const { return octave_tuning_; }
  std::string voice_name(int number) const;        // 1-32
  std::string performance_name(int number) const;  // 1-32; 25-32 are the template's

  int device() const { return setup_[setup::kTransmitChannel]; }          // transmit channel 0-15
  int receive_channel() const { return setup_[setup::kReceiveChannel]; }  // 16 = omni
  bool memory_protect() const { return setup_[setup::kMemoryProtect] != 0; }
  bool exclusive() const { return setup_[setup::kSystemExclusive] != 0; }
  // Until when it is busy storing the last bank or taking the last parameter
  // change (in the past when it is not).
  int64_t busy_until_us() const { return busy_until_us_; }
  // Its front panel: the mode, the voice or performance selected, a store
  // under way (front_panel.h).
  const FrontPanel& front_panel() const { return panel_; }

  // What its display showed, oldest first: at least the latest
  // kDisplayRecordLimit / 2 messages.
  static constexpr size_t kDisplayRecordLimit = 1024;
  const std::vector<DisplayMessage>& display() const { return display_; }
  std::vector<std::string> display_texts() const;
  void clear_display() { display_.clear(); }
  // Called with each display message as it is shown.
  std::function<void(const std::string&)> on_display;

  // The bytes that reached its MIDI IN, with the time each arrived: at least
  // the latest kReceivedRecordLimit / 2 of them (about ten All-Data banks).
  static constexpr size_t kReceivedRecordLimit = 1 << 17;
  const std::vector<TimedByte>& received() const { return received_; }
  std::vector<uint8_t> received_bytes() const;
  void clear_received() { received_.clear(); }

  // The notes it was played, oldest first: at least the latest
  // kNoteRecordLimit / 2 of them.
  static constexpr size_t kNoteRecordLimit = 4096;
  const std::vector<NoteEvent>& notes() const { return notes_; }
  void clear_notes() { notes_.clear(); }
  // Called with each note event as it is recorded.
  std::function<void(const NoteEvent&)> on_note;
  // The name of the voice in its edit buffer.
  std::string edit_buffer_name() const;

  // Called with each parameter change of an edit buffer (groups 12 and 13,
  // group 10's 0-109), taken or ignored.
  std::function<void(const EditEvent&)> on_edit;
  // Called when a VCED or a PCED has replaced an edit buffer.
  std::function<void(Dump, int64_t at_us)> on_edit_buffer;
  // The edit buffer changes it ignored: out of range, unknown, dropped.
  int changes_ignored() const { return changes_ignored_; }

  int requests_answered() const { return requests_answered_; }
  int banks_stored() const { return banks_stored_; }
  int dumps_refused() const { return dumps_refused_; }  // under memory protect

 private:
  enum class Stage {
    kIdle,      // waiting for F0
    kHeader,    // the bytes that say what the message is
    kData,      // a bulk dump's data, written as it arrives
    kChecksum,  // the byte after the data
    kRest,      // the rest of the message, ignored up to its end
  };

  void take(uint8_t byte, int64_t at_us);
  void hold(uint8_t byte, int64_t at_us);
  void examine_header(int64_t at_us);
  void examine_request(int64_t at_us);
  void examine_parameter_change(int64_t at_us);
  void examine_dump_header(int64_t at_us);
  void begin_data(Dump dump, size_t length, unsigned header_sum);
  void store_data_byte(uint8_t byte);
  void finish_dump(uint8_t checksum, int64_t at_us);
  void show(const char* text, int64_t at_us);
  bool on_my_channel(uint8_t channel) const;
  void take_channel_data(uint8_t byte, int64_t at_us);
  void take_edit(const EditEvent& event);
  void play(NoteEvent::Kind kind, int channel, int note, int velocity, int64_t at_us);

  // The front panel (front_panel.cpp): the mode a parameter change leaves
  // it in and the remote switches, program changes, the store.
  void panel_parameter_change(uint8_t group, uint8_t number, const uint8_t* data, int64_t at_us);
  void press_remote_switch(uint8_t number, bool pressed, int64_t at_us);
  void program_change(uint8_t program, int64_t at_us);
  void select_voice(int value);
  void select_performance(int number);
  void store_edit_buffer(int64_t at_us);

  void answer(std::vector<std::vector<uint8_t>> dumps, int64_t request_end_us);
  std::vector<uint8_t> make_dump(uint8_t format, uint8_t count_high, uint8_t count_low,
                                 const char* tag, std::span<const uint8_t> data) const;

  Options options_;
  VoiceMemory voices_;
  PerformanceMemory performances_;
  VoiceEdit voice_edit_;
  AdditionalEdit additional_edit_;
  PerformanceEdit performance_edit_;
  SystemSetup setup_;
  ProgramChangeTable program_changes_;
  Effects effects_;
  OctaveTuning octave_tuning_;
  FullTuning full_tuning_;
  bool additional_edit_received_ = false;  // a good ACED came since the last VCED
  uint8_t operator_switches_ = kAllOperatorsOn;

  // The message coming in.
  Stage stage_ = Stage::kIdle;
  std::vector<uint8_t> header_;  // the bytes after F0
  Dump dump_ = Dump::kVoiceBank;
  size_t data_index_ = 0;
  size_t data_length_ = 0;
  unsigned sum_ = 0;

  // Busy after storing a bank: bytes wait in the receive buffer.
  int64_t busy_until_us_ = 0;
  std::deque<TimedByte> held_;
  bool overflowed_ = false;  // the buffer overflowed: bytes are dropped up to the next F0

  // A channel message coming in: its status (kept as running status) and
  // the data bytes so far.
  uint8_t running_status_ = 0;
  uint8_t channel_data_[2] = {};
  size_t channel_data_count_ = 0;

  std::vector<TimedByte> received_;
  std::vector<DisplayMessage> display_;
  std::vector<NoteEvent> notes_;
  FrontPanel panel_;

  std::deque<TimedByte> output_;
  int64_t line_free_us_ = 0;  // when the last scheduled byte has gone out

  int requests_answered_ = 0;
  int banks_stored_ = 0;
  int dumps_refused_ = 0;
  int changes_ignored_ = 0;
};

}  // namespace sim
