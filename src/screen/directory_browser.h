// The directory browser: lists the files that match a file specification in
// the list box and pages through the listing.
#pragma once

namespace screen {

void open_directory_browser();

}  // namespace screen
