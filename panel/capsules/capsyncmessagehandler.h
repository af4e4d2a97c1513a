// CapSyncMessageHandler: a capsule of the model with no ports and no behaviour; no role has this class.
#pragma once

#include "capsule/capsule.h"

class CapSyncMessageHandler : public RTActor
{
public:
    static const RTActorClass& rtClass();
};
