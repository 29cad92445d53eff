// The import's side of the record sink's hooks (generation/import_hooks.h).
#ifndef HTMLIMPORT_SINK_HOOKS_H
#define HTMLIMPORT_SINK_HOOKS_H

// Points the sink's hooks at the import; called before an import hands the
// sink its context.
void InstallImportSinkHooks();

#endif
