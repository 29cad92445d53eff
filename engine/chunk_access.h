// The engine's side of the generators' chunk hooks (generation/chunk_access.h).
#ifndef ENGINE_CHUNK_ACCESS_H
#define ENGINE_CHUNK_ACCESS_H

// Points the hooks at the engine's chunk; every chunk's constructor calls
// it, so that the hooks are set before any chunk reaches a generator.
void InstallChunkAccessHooks();

#endif
