/* Test-only profile documents of the stand-in (NSFProfileDelete is in
   platform/database.h). */
#ifndef PLATFORM_PROFILE_TESTING_H
#define PLATFORM_PROFILE_TESTING_H

#include "platform/database.h"
#include "platform/types.h"

PLATFORM_BEGIN

/* Stores a profile document of the profile name and user name (null or ""
   for none); ERR_BAD_PARAMETER for an empty profile name. The note id may
   be null. */
STATUS PlatformTestCreateProfile(DBHANDLE handle, const char* profileName, const char* userName, NOTEID* retNoteID);
/* TRUE when the database holds a profile of the names. */
BOOL PlatformTestProfileExists(DBHANDLE handle, const char* profileName, const char* userName);

PLATFORM_END

#endif
