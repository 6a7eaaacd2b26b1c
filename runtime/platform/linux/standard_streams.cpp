#include "platform/standard_streams.h"

namespace ks::platform {

void write_standard_streams_as_bytes() {}  // they are

}  // namespace ks::platform
