// The host's standard output and error, written byte for byte on every system.
#pragma once

namespace ks::platform {

// Windows's C run time writes each line end as two bytes unless told otherwise; the host's readers
// (the launcher, its logs, the tests) take what Linux writes.
void write_standard_streams_as_bytes();

}  // namespace ks::platform
