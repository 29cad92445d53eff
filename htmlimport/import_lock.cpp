/*
 * Hands out a guard that owns one process-wide mutex; discarding it unlocks at once.
 */
#include "htmlimport/import_lock.h"

namespace {

std::recursive_mutex html_import_lock;

}  // namespace

std::unique_lock<std::recursive_mutex> LockHtmlImport() {
    return std::unique_lock<std::recursive_mutex>(html_import_lock);
}
