// Protocols: the signals two capsules exchange, with their ids, names and payload types.
//
// A protocol has two sides. The base side receives the protocol's "in" signals and sends its "out"
// signals; the conjugate side does the opposite. In every protocol and direction id 1 is `rtBound` and id 2
// `rtUnbound`; the protocol's own signals follow from 3 in the order given. A protocol that extends another
// keeps all of its base's signals under the same ids and appends its own. Declare protocols as data:
//
//     const RTProtocolClass ProtocolConfigMessages{"ProtocolConfigMessages",
//         /* in  */ {{"sigSetString", RTType_CSetParamString}, {"sigGet", RTType_eParam_t},
//         "sigGetAlarmVector"},
//         /* out */ {{"sigGetResponse", RTType_uint32_t}, "sigAlarm"}};
//     const RTProtocolClass ProtocolConfigMessagesTransport{"ProtocolConfigMessagesTransport",
//         ProtocolConfigMessages, {"sigGetClipList"}, {{"sigTransportModeChange",
//         RTType_eTransportState_t}}};
//
// A signal given by name alone declares no data class: it carries no data when sent and accepts any data
// when a message is forwarded onto it. A port holds one side: ProtocolConfigMessages.base() or .conjugate().
// Protocol objects may be declared in any translation unit and refer to each other in any order.
#pragma once

#include "capsule/rttypedescriptor.h"

#include <initializer_list>
#include <mutex>
#include <string_view>

class RTProtocolClass;

struct RTSignalDescriptor
{
    const char* name;
    int id;
    const RTTypeDescriptor* type; // null: no data class (void or untyped)
};

struct RTSignalDecl
{
    RTSignalDecl(const char* n)
        : name(n)
    {
    }
    RTSignalDecl(const char* n, const RTTypeDescriptor& t)
        : name(n)
        , type(&t)
    {
    }
    const char* name;
    const RTTypeDescriptor* type = nullptr;
};

// One side of a protocol.
class RTProtocolDescriptor
{
public:
    // "ProtocolX" for the base side, "ProtocolX~" for the conjugate side.
    const char* getName() const;
    const RTProtocolClass& protocol() const { return *_protocol; }
    bool isConjugate() const { return _conjugate; }
    const RTProtocolDescriptor& conjugate() const;
    // The same side of the protocol this one extends, or null.
    const RTProtocolDescriptor* super() const;
    // This side is `other` or a side of a protocol that extends it (the same side).
    bool extends(const RTProtocolDescriptor& other) const;

    // Signals this side receives (in) and sends (out); null for an id or name it does not have.
    const RTSignalDescriptor* inSignal(int id) const;
    const RTSignalDescriptor* inSignal(std::string_view name) const;
    const RTSignalDescriptor* outSignal(int id) const;
    const RTSignalDescriptor* outSignal(std::string_view name) const;
    // One more than the highest id of each table (ids run from 1 with no gaps).
    int inSignalLimit() const;
    int outSignalLimit() const;

    static constexpr int rtBound = 1;
    static constexpr int rtUnbound = 2;
    static constexpr int firstSignal = 3;

private:
    friend class RTProtocolClass;
    constexpr RTProtocolDescriptor(const RTProtocolClass* protocol, bool conjugate)
        : _protocol(protocol)
        , _conjugate(conjugate)
    {
    }
    const RTProtocolClass* _protocol;
    bool _conjugate;
};

class RTProtocolClass
{
public:
    RTProtocolClass(
        const char* name, std::initializer_list<RTSignalDecl> in, std::initializer_list<RTSignalDecl> out);
    RTProtocolClass(const char* name, const RTProtocolClass& super, std::initializer_list<RTSignalDecl> in,
        std::initializer_list<RTSignalDecl> out);
    RTProtocolClass(const RTProtocolClass&) = delete;
    RTProtocolClass& operator=(const RTProtocolClass&) = delete;

    const char* name() const { return _name; }
    const RTProtocolClass* super() const { return _super; }
    const RTProtocolDescriptor& base() const { return _base; }
    const RTProtocolDescriptor& conjugate() const { return _conjugate; }

    struct Tables;
    const Tables& tables() const;

private:
    struct Decls;
    const char* _name;
    const RTProtocolClass* _super;
    RTProtocolDescriptor _base;
    RTProtocolDescriptor _conjugate;
    Decls* _decls;
    mutable Tables* _tables = nullptr;
    mutable std::once_flag _once;
};

// The protocol of timer ports: one in-signal, "timeout".
extern const RTProtocolClass RTTimingProtocol;
