/* User names, distinguished names and the address book.

   A hierarchical name is written canonically as typed components,
   "CN=Ann Lee/OU=Sales/O=Acme/C=US", and abbreviated without the keys,
   "Ann Lee/Sales/Acme/US". A flat name has no '/' and no '='.

   The address book is the database names.nsf of a server (every server is
   this machine: "server!!names.nsf", or "names.nsf" in the data directory
   without a server). A name space is one of its views, such as "$Users",
   whose key column holds the names that a lookup compares with. */
#ifndef PLATFORM_NAMES_H
#define PLATFORM_NAMES_H

#include "platform/types.h"

PLATFORM_BEGIN

/* The file the address book lives in. */
#define NAMES_DATABASE_FILE "names.nsf"

/* The current user's canonical name, into retUserName (MAXUSERNAME + 1
   bytes): notes.ini KeyFileName_Owner, else ServerName, through
   DNCanonicalize. ERR_NO_USER_NAME (and an empty text) when neither is set
   or the name does not canonicalize; ERR_BAD_PARAMETER for a null buffer. */
STATUS SECKFMGetUserName(char* retUserName);

/* The canonical form of inName into outName (outSize bytes with the NUL).
   A name with a '=' is canonical already: each component's key is written
   in upper case, the rest as it is. An abbreviated name gives CN= to its
   first component, O= to its last (C= to a last of exactly two characters
   when the name has at least three components, and O= to the one before
   it) and OU= to those between. A flat name stays as it is. Blanks around
   components are dropped. flags and templateName are not used.
   ERR_NAME_TOO_LONG (empty text) when the result does not fit;
   ERR_BAD_PARAMETER for a null name or output, or outSize 0. retLength
   (may be null) is the length without the NUL. */
STATUS DNCanonicalize(DWORD flags, const char* templateName, const char* inName, char* outName, WORD outSize,
                      WORD* retLength);

/* The abbreviated form of inName: the keys CN=, OU=, O= and C= (any case)
   are dropped, any other component is kept whole; a name without '=' is
   copied as it is. Errors as DNCanonicalize. */
STATUS DNAbbreviate(DWORD flags, const char* templateName, const char* inName, char* outName, WORD outSize,
                    WORD* retLength);

/* The components of a name, as DNParse finds them: each a pointer into the
   name given (not NUL-terminated) and its length; 0 and null when absent. */
#define DN_MAX_OU 4
typedef struct {
    const char* CN;
    WORD CNLength;
    const char* OU[DN_MAX_OU];
    WORD OULength[DN_MAX_OU];
    WORD OUCount;
    const char* O;
    WORD OLength;
    const char* C;
    WORD CLength;
} DN_COMPONENTS;

/* Splits a canonical or abbreviated name into its components: an
   abbreviated name's components are typed as DNCanonicalize types them; a
   flat name is all common name. Blanks around components are dropped.
   ERR_BAD_PARAMETER for a null name or output, or compSize below
   sizeof(DN_COMPONENTS); ERR_NAME_TOO_LONG for more than DN_MAX_OU
   organisational units. flags and templateName are not used. On a failure
   every component is empty. */
STATUS DNParse(DWORD flags, const char* templateName, const char* inName, DN_COMPONENTS* comp, WORD compSize);

/* Looks numNames names up in the first of numNameSpaces views of the
   server's address book that has them, and returns a new memory handle
   (the caller frees it) holding, per name, its matches, and per match the
   values of the numItems items asked for. nameSpaces, names and items are
   each that many NUL-terminated texts one after the other. A name is
   compared with the view's keys without regard to case, as it is and,
   when that finds nothing, in its abbreviated form. A view the address book
   does not have gives no matches; category entries are not matches.
   flags is not used. Statuses: those of opening the database (ERR_DB_NOT_FOUND
   without an address book) and the view, ERR_MEMORY, ERR_BAD_PARAMETER
   (a null text or output, a count of 0 names, name spaces or items, more
   than 256 of any, or a text longer than MAXUSERNAME). rethBuffer is
   NULLHANDLE after a failure. Read the buffer with the three calls below. */
STATUS NAMELookup(const char* serverName, WORD flags, WORD numNameSpaces, const char* nameSpaces, WORD numNames,
                  const char* names, WORD numItems, const char* items, DHANDLE* rethBuffer);

/* In a locked lookup buffer: the first name (pName null) or the one after
   pName, and its number of matches (retNumMatches may be null); null past
   the last name. */
void* NAMELocateNextName(void* pLookup, void* pName, WORD* retNumMatches);

/* The first match of the name (pMatch null) or the one after pMatch; null
   past the last. */
void* NAMELocateNextMatch(void* pLookup, void* pName, void* pMatch);

/* Entry member (0-based) of item number item (0-based, in the order the
   items were asked for) of a match, cut to bufferLength bytes with its NUL.
   Text items have member 0 only. ERR_ITEM_NOT_FOUND when the matched note
   has no such item, ERR_BAD_ITEM_TYPE when it is not text or a text list,
   ERR_BAD_LIST_ENTRY for a member past the last, ERR_BAD_PARAMETER for a
   null match or buffer, or an item number past those asked for; the buffer
   is then empty. */
STATUS NAMEGetTextItem(void* pMatch, WORD item, WORD member, char* buffer, WORD bufferLength);

PLATFORM_END

#endif
