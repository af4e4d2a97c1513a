// Type descriptors of the panel's plain payloads.
#include "paneltypes.h"

#include "caudioleds.h"
#include "cbutton.h"
#include "cteskbuttonsadapter.h"

#include "paramstore/paramstore.h"

#include <cstdio>
#include <new>
#include <string>

namespace {

// Tells the runtime how to name, copy and print the panel's plain payloads through one descriptor
// per type. Printing goes through encoders that append text to the caller's string and get the
// object as an untyped pointer, so an encoder may only be paired with the descriptor of the type
// it casts to. Classes with fields worth printing list them with functions that return each
// field's address inside the object.
bool encodeParam(const RTTypeDescriptor&, const void* object, std::string& out)
{
    const eParam_t id = *static_cast<const eParam_t*>(object);
    // An id without a descriptor still has to be printable, so it falls through to the hexadecimal
    // form: 0x1234 prints as "0x00001234".
    if (const ParamDescriptor* d = GetDescriptor(id)) {
        out += d->GetName();
        return true;
    }
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", unsigned(id));
    out += text;
    return true;
}

template <class E> bool encodeUnsigned(const RTTypeDescriptor&, const void* object, std::string& out)
{
    // The cast to 32 bits comes first, so a negative enumerator of -1 would print as 4294967295,
    // while a uint16_t keeps its value.
    out += std::to_string(static_cast<uint32_t>(*static_cast<const E*>(object)));
    return true;
}

const RTTypeDescriptor RTType_RTushort
    = RTTypeDescriptor::value<uint16_t>("RTushort", &encodeUnsigned<uint16_t>);

} // namespace

const RTTypeDescriptor RTType_eParam_t = RTTypeDescriptor::value<eParam_t>("eParam_t", &encodeParam);
const RTTypeDescriptor RTType_eTransportState_t
    = RTTypeDescriptor::value<eTransportState_t>("eTransportState_t", &encodeUnsigned<eTransportState_t>);
const RTTypeDescriptor RTType_eActiveZone_t
    = RTTypeDescriptor::value<eActiveZone_t>("eActiveZone_t", &encodeUnsigned<eActiveZone_t>);
const RTTypeDescriptor RTType_eUserMessageType
    = RTTypeDescriptor::enumeration<eUserMessageType>("eUserMessageType");
const RTTypeDescriptor RTType_eButtonIndex_t
    = RTTypeDescriptor::enumeration<eButtonIndex_t>("eButtonIndex_t");
const RTTypeDescriptor RTType_eConfigState_t
    = RTTypeDescriptor::enumeration<eConfigState_t>("eConfigState_t");

const RTTypeDescriptor RTType_CButton = RTTypeDescriptor::of<CButton>("CButton");
// The audio lamps keep their state class-wide and cannot be copied: a copy is a new driver of the same lamps.
const RTTypeDescriptor RTType_CAudioLEDs {"CAudioLEDs", sizeof(CAudioLEDs), alignof(CAudioLEDs),
    [](void* p) {
        if (p)
            new (p) CAudioLEDs();
    },
    [](void* p, const void* s) {
        // The source is tested for null but never read. The new object counts as one more user of
        // the lamps, so each copy must also be destroyed.
        if (p && s)
            new (p) CAudioLEDs();
    },
    [](void* p) {
        // Ends the object without freeing its storage; the destructor lowers the class-wide user
        // count.
        if (p)
            static_cast<CAudioLEDs*>(p)->~CAudioLEDs();
    },
    &RTTypeDescriptor::encodeStruct};
// The fields are reached through the adapter's accessors: they are private to it.
const RTTypeDescriptor RTType_CTeskButtonsAdapter = RTTypeDescriptor::of<CTeskButtonsAdapter>(
    "CTeskButtonsAdapter",
    {RTFieldDescriptor {"_statusButton", &RTType_CButton,
         [](const void* o) -> const void* {
             return &static_cast<const CTeskButtonsAdapter*>(o)->statusButton();
         }},
        RTFieldDescriptor {"_previous_closed_switches", &RTType_RTushort, [](const void* o) -> const void* {
                               return &static_cast<const CTeskButtonsAdapter*>(o)->previousClosedSwitches();
                           }}});
