// Marks the library's external interfaces; everything else is hidden.
#ifndef CORE_EXPORT_H
#define CORE_EXPORT_H

#define DOVRA_EXPORT __attribute__((visibility("default")))

#endif
