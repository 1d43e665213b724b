// Writing the sheet maker's output so that no failure loses data. A file
// is written whole to a temporary file in the target's folder, synced, and
// only then renamed over the target, so a failure at any point leaves the
// old file as it was. "-" (or a path that is the standard output itself)
// means standard output. A target that is no regular file (a device, a
// pipe) is written in place, since it cannot be replaced. A symbolic link
// is followed to the file it names, existing or not, and that file is
// replaced or made, through a temporary file in its own folder; the link
// stays a link.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace sheetmaker {

// Whether path names standard output: "-", or the very file standard
// output already is (as /dev/stdout does).
bool isStandardOutput(const std::string& path);

// Whether both paths name one existing file, links and all.
bool sameFile(const std::string& first, const std::string& second);

// Writes bytes to path as described above; "" when every byte is in place,
// else why not (the system's reason).
std::string writeOutput(const std::string& path, std::span<const std::uint8_t> bytes);

// Whether the write to a stream that just failed failed because no one
// reads it any more: a pipe whose reader has gone.
bool readerHasGone();

}  // namespace sheetmaker
