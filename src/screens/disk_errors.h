// SPDX-License-Identifier: GPL-3.0-or-later
// The disk-error handler, the one place every failed file or disk operation
// ends up: it shows what failed and says where the program goes on.
#pragma once

#include <string>

#include "platform/files/dos_files.h"

namespace screens {

// Messages of the disk-error handler, shown on the status line.
namespace disk_message {
constexpr const char* kBadFileName = "Bad File Name";
constexpr const char* kNotFound = " Not Found!";  // after the file name
constexpr const char* kDeviceIoError = "Device I/O Error";
constexpr const char* kDiskFull = "Disk Full... No More Space!";
constexpr const char* kDiskNotReady = "Disk Not Ready";
constexpr const char* kDiskMediaFailure = "Disk-media Failure... Try another disk.";
constexpr const char* kPathNotFound = "Path Not Found";
constexpr const char* kPermissionDenied = "Permission Denied";
constexpr const char* kReadOnlyFileSystem = "Read-only File System";
constexpr const char* kIsADirectory = "Is a Directory... Not a File";
constexpr const char* kNotARegularFile = "Not a Regular File";
}  // namespace disk_message

// Handles the failure of a file or disk operation with DOS error `code`. It
// returns only for file-not-found (53) during an existence test, after
// setting the test's answer to false. Otherwise it clears the existence-test
// mark and throws where the program goes on:
//  - ContinueAtMainMenu, after keys off, the main menu and its message on
//    the status line (codes with a message of their own);
//  - ContinueAtSendScreen, with "<file name> Not Found!" as the pending
//    message (53; for the name DIR the title screen is drawn first and the
//    message names the directory browser's file specification);
//  - ProgramExit{0}, through program exit, for codes it has no message for.
// A `note` from the caller (what the failure has cost) follows the message.
void disk_error_handler(int code, const char* note = nullptr);

// The handler's message for DOS error `code`, or nullptr for the codes it
// has none for (file-not-found included).
const char* disk_error_message(int code);

// A disk error told on a console line: the handler's message, or the
// system's for the codes the handler has none for.
std::string disk_error_text(const platform::DiskError& error);

}  // namespace screens
