// An add-in for the router tests. On deposit it marks the mail "Deposited";
// on send it holds a mail that has "HoldMe", attaches the file that
// "AttachInHandler" names and sets the modified flag. Every handler call
// answers notes.ini's RouterTestHandlerResult (725 when absent).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/database.h"
#include "platform/extension_manager.h"
#include "platform/settings.h"

namespace {

WORD g_recursion_id = 0;
HEMREGISTRATION g_deposit = 0;
HEMREGISTRATION g_send = 0;

STATUS Answer() {
    char text[16] = "";
    return OSGetEnvironmentString("RouterTestHandlerResult", text, sizeof text) ? static_cast<STATUS>(std::atoi(text))
                                                                                 : 725;
}

STATUS Handler(EMRECORD* record) {
    if (record->NotificationType != EM_BEFORE || record->Ap == nullptr) return Answer();
    NOTEHANDLE note = record->Ap[0];
    if (record->EId == EM_NSFNOTEUPDATEMAILBOX) {
        NSFItemSetText(note, "Deposited", "yes", 0xFFFF);
    } else if (record->EId == EM_MAILSENDNOTE) {
        if (NSFItemIsPresent(note, "HoldMe", 6)) NSFItemSetText(note, "RoutingState", "HOLD", 0xFFFF);
        char path[MAXPATH + 1] = "";
        if (NSFItemGetText(note, "AttachInHandler", path, sizeof path) > 0)
            NSFNoteAttachFile(note, "$FILE", 5, path, "handler.txt", 0);
        DWORD* modified = reinterpret_cast<DWORD*>(static_cast<uintptr_t>(record->Ap[3]));
        if (modified) *modified = 1;
    }
    return Answer();
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) STATUS MainEntryPoint(void) {
    STATUS status = EMCreateRecursionID(&g_recursion_id);
    if (status == NOERROR)
        status = EMRegister(EM_NSFNOTEUPDATEMAILBOX, EM_REG_BEFORE, Handler, g_recursion_id, &g_deposit);
    if (status == NOERROR) status = EMRegister(EM_MAILSENDNOTE, EM_REG_BEFORE, Handler, g_recursion_id, &g_send);
    return status;
}

__attribute__((visibility("default"))) void CleanUp(void) {
    if (g_deposit) EMDeregister(g_deposit);
    if (g_send) EMDeregister(g_send);
    g_deposit = g_send = 0;
}

}  // extern "C"
