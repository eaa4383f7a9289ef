// The relative-pointer protocol's interface tables, as wayland-scanner writes them (C), given C
// linkage through the declarations of its header. Their hidden visibility, asked again at the
// definitions, means nothing to C++ once declared: hence the pragma.
#include "relative-pointer-unstable-v1-client-protocol.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
extern "C" {
#include "relative-pointer-unstable-v1.c"
}
#pragma GCC diagnostic pop
