/*
 * Fills the record sink's hook table with four import functions and registers it through one
 * install call.
 */
#include "htmlimport/sink_hooks.h"

#include "generation/import_hooks.h"
#include "htmlimport/import_html_text.h"
#include "htmlimport/import_record_list.h"

namespace {
const import_hooks kImportHooks = {CopyCDUpdatedToRec, ImportCurrentLinkElement, ImportHTMLText, ImportLinkFont};
}  // namespace

void InstallImportSinkHooks() { SetImportHooks(&kImportHooks); }
