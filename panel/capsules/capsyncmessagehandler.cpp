// The idle synchronous message handler.
#include "capsyncmessagehandler.h"

const RTActorClass& CapSyncMessageHandler::rtClass()
{
    static const RTActorClass& cls = RTActorClass::define<CapSyncMessageHandler>("CapSyncMessageHandler").build();
    return cls;
}
