/*
 * Builds the stored variant on top of the plain one, overriding only length and flags, so a change
 * to margins or tab reaches both.
 */
#include "core/default_definition.h"

#include <cstring>

void SetDefaultDefinition(_CDPABDEFEXT* pab) {
    std::memset(pab, 0, sizeof *pab);
    pab->Pab.Header.Signature = SIG_CD_PABDEFINITION;
    pab->Pab.Header.Length = sizeof(CDPABDEFINITION);
    pab->Pab.PABID = 1;
    pab->Pab.LeftMargin = 1440;
    pab->Pab.FirstLineLeftMargin = 1440;
    pab->Pab.Tab[0] = 720;
}

void SetStoredDefaultDefinition(_CDPABDEFEXT* pab) {
    SetDefaultDefinition(pab);
    pab->Pab.Header.Length = 84;
    pab->Pab.Flags = 0x0100;
    pab->Pab.Flags2 = 0x0494;
}
