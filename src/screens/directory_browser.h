// SPDX-License-Identifier: GPL-3.0-or-later
// The directory browser: lists the files that match a file specification in
// the list box and pages through the listing.
#pragma once

#include <functional>
#include <string>

namespace screens {

void open_directory_browser();
// Forgets the listing, as at program start.
void reset_directory_listing();

// Test hook: when set, it gives the listing text for a file specification
// in place of the built-in "dir". An empty function removes the hook.
using ListingSource = std::function<std::string(const std::string& spec)>;
void set_listing_source(ListingSource source);

}  // namespace screens
