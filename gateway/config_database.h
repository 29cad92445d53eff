// The doc-link settings read from a configuration database rather than from
// notes.ini.
#ifndef GATEWAY_CONFIG_DATABASE_H
#define GATEWAY_CONFIG_DATABASE_H

#include "platform/types.h"

struct zn_context;

// Reads the settings of the documents of the database's "Configuration"
// view (but the "Database Setup" form) into ctx; a document whose
// OstrelDocLinkType is 0 ends the reading. The database's open status, else
// 0 (a missing view or an empty one is logged and reads nothing).
STATUS update_context_from_config_database(const char* path, zn_context* ctx);

#endif
