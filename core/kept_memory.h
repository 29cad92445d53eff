// Memory kept between uses for the next one: a released session's private
// record and the node blocks of released record lists. Both are bounded and
// go back to the system when the last session ends.
#ifndef CORE_KEPT_MEMORY_H
#define CORE_KEPT_MEMORY_H

#include <cstddef>

// Private records of ended sessions kept for the next session (0 or 1).
size_t KeptSessionRecords();
// Node blocks of released lists kept for the next lists.
size_t KeptNodeBlocks();
// Frees every kept node block.
void ReleaseKeptNodeBlocks();

#endif
