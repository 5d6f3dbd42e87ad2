/*
 * Serves segments from the C heap, where calloc does the zeroing.
 */
#include "platform/dos_kernel.hpp"

#include <cstddef>
#include <cstdlib>

USHORT DosAllocSeg(USHORT size, void** seg, USHORT /*flags*/) {
  const std::size_t bytes = size == 0 ? 65536u : size;
  void* p = std::calloc(1, bytes);
  // On failure *seg keeps its old value.
  if (!p) return ERROR_NOT_ENOUGH_MEMORY;
  *seg = p;
  return NO_ERROR;
}

USHORT DosFreeSeg(void* seg) {
  std::free(seg);
  return NO_ERROR;
}
