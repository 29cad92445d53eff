// Design elements: forms, pages, subforms, shared fields, image resources
// and file resources, made in a database (or an existing one reused) and
// handed to the host as a rich text item connected to the element's body.
#ifndef CORE_DESIGN_ELEMENT_H
#define CORE_DESIGN_ELEMENT_H

#include "platform/types.h"

class LSXLsiSession;
class TarvoRTItem;

// What a kind of design element is made of.
enum class DesignRole { Plain, ImageResource, FileResource };

struct design_kind {
    const char* kind;       // as the host names it (any case)
    const char* item_name;  // the rich text item the host fills
    const char* pattern;    // the kind's $Flags pattern of the design connects
    // The design connect that opens the element's rich text item.
    STATUS (TarvoRTItem::*connect)(const char* server, const char* database, const char* designName,
                                   const char* copyName);
    const char* flags;  // $Flags; null for a file resource (by extension)
    DesignRole role;
};

// The kind of that name, compared without regard to case; null for a kind
// that is not a design element.
const design_kind* FindDesignKind(const char* kind);

// Writes the design note of the kind and name in the database, or finds it:
// - a new element gets $TITLE, the kind's marking items and the form class;
// - an existing one with overwrite loses its item of itemName;
// - an existing one without overwrite is left alone ("DOVRA: %s '%s'
//   already exists." unless messages are suppressed) and 0 is returned.
// A database that cannot be opened gives its message and 0: the connect
// that follows fails. 259 for an unknown kind, 1028 for a missing kind,
// database or name; the first failing platform status otherwise. Every exit
// closes what was opened here. pattern is kept for the callers' argument
// lists: the kind decides the items.
STATUS CreateDesignNote(LSXLsiSession* session, const char* kind, const char* server, const char* database,
                        const char* name, const char* pattern, const char* itemName, int overwrite);

// The body of LSXLsiSession::CreateDesignElement: the element's rich text
// item, connected, or null (no item left on the session's list). Properties:
// "URLEncode=Yes" stores the name with '\' as '/', ' ' as '+' and ':' as
// '_' (the caller's text is not changed); "Overwrite=Yes"; "SourceFile=" the
// file of an image resource (imported at once, the old graphic removed) or
// of a file resource (saved at once unless "OverrideSave=Yes"). A bare file
// path stands for the source file and Overwrite=Yes. An image import that
// fails leaves the element returned with the import's status as its last
// status.
TarvoRTItem* MakeDesignElement(LSXLsiSession* session, const char* kind, const char* server, const char* database,
                               const char* name, const char* properties);

#endif
