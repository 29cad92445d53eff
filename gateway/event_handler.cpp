#include "gateway/event_handler.h"

extern "C" STATUS EMHandlerProc(EMRECORD*)
{
    return 725;
}
