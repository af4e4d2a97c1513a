// Type descriptors: how the runtime copies, destroys and prints the data a message carries.
//
// A descriptor names a type and gives its size and its init (construct in place), copy (copy-construct in
// place), destroy, encode (text for traces and logs) and decode operations, a field list for structured
// types and a super type: a signal typed for a class accepts that class and its subclasses, not the
// reverse. Descriptors are plain data that live for the whole process; declare them at namespace scope:
//
//     const RTTypeDescriptor RTType_CParamDisplayMessage = RTTypeDescriptor::of<CParamDisplayMessage>(
//         "CParamDisplayMessage", {rtField<&CParamDisplayMessage::_param>("_param", RTType_eParam_t),
//                                  rtField<&CParamDisplayMessage::_value>("_value"),
//                                  rtField<&CParamDisplayMessage::_blink>("_blink")});
//     const RTTypeDescriptor RTType_CParamDisplayMessageString =
//         RTTypeDescriptor::derived<CParamDisplayMessageString, CParamDisplayMessage>(
//             "CParamDisplayMessageString", RTType_CParamDisplayMessage, {...its own fields...});
//     RT_TYPE_OF(CParamDisplayMessage, RTType_CParamDisplayMessage)   // lets send(signal, value) find it
//
// A subclass must hold its super type at offset 0 (single inheritance), which derived<>() checks.
// Descriptors may be referred to by address from other static objects (protocol tables) in any order;
// they are read only once the runtime runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

class RTTypeDescriptor;

struct RTFieldDescriptor
{
    const char* name;
    const RTTypeDescriptor* type;
    const void* (*get)(const void* object);
};

class RTTypeDescriptor
{
public:
    using InitFn = void (*)(void* place);
    using CopyFn = void (*)(void* place, const void* source);
    using DestroyFn = void (*)(void* object);
    using EncodeFn = bool (*)(const RTTypeDescriptor& type, const void* object, std::string& out);
    using DecodeFn = bool (*)(void* object, std::string_view text);

    constexpr RTTypeDescriptor(const char* name, std::size_t size, std::size_t align, InitFn init,
        CopyFn copy, DestroyFn destroy, EncodeFn encode, DecodeFn decode = nullptr,
        const RTTypeDescriptor* super = nullptr, const RTFieldDescriptor* fields = nullptr,
        std::size_t fieldCount = 0)
        : _name(name)
        , _size(size)
        , _align(align)
        , _init(init)
        , _copy(copy)
        , _destroy(destroy)
        , _encode(encode)
        , _decode(decode)
        , _super(super)
        , _fields(fields)
        , _fieldCount(fieldCount)
    {
    }

    const char* name() const { return _name; }
    std::size_t size() const { return _size; }
    std::size_t alignment() const { return _align; }
    const RTTypeDescriptor* super() const { return _super; }
    const RTFieldDescriptor* fields() const { return _fields; }
    std::size_t fieldCount() const { return _fieldCount; }

    // Nothing happens for a null place, as with the model's generated operations.
    void init(void* place) const;
    void copy(void* place, const void* source) const;
    void destroy(void* object) const;
    bool encode(const void* object, std::string& out) const;
    std::string encode(const void* object) const;
    // Fails for structured types: no payload is ever read back from text.
    bool decode(void* object, std::string_view text) const;

    // This type is `other` or derives from it.
    bool isKindOf(const RTTypeDescriptor& other) const;

    // A structured type: its fields are encoded in order, by name.
    template <class T>
    static RTTypeDescriptor of(const char* name, std::initializer_list<RTFieldDescriptor> fields = {});
    // A structured type whose super type is `Base` (described by `super`).
    template <class T, class Base>
    static RTTypeDescriptor derived(const char* name, const RTTypeDescriptor& super,
        std::initializer_list<RTFieldDescriptor> fields = {});
    // An enumeration, encoded as its number.
    template <class E> static RTTypeDescriptor enumeration(const char* name);
    // Any copyable value with a custom text form.
    template <class T>
    static RTTypeDescriptor value(const char* name, EncodeFn encode, DecodeFn decode = nullptr);

    static bool encodeStruct(const RTTypeDescriptor& type, const void* object, std::string& out);

private:
    static const RTFieldDescriptor* keepFields(std::initializer_list<RTFieldDescriptor> fields);
    static void checkPrimaryBase(const char* name, std::ptrdiff_t offset);

    template <class T> static void initT(void* p)
    {
        if (p)
            new (p) T();
    }
    template <class T> static void copyT(void* p, const void* s)
    {
        if (p && s)
            new (p) T(*static_cast<const T*>(s));
    }
    template <class T> static void destroyT(void* p)
    {
        if (p)
            static_cast<T*>(p)->~T();
    }
    template <class E> static bool encodeEnum(const RTTypeDescriptor&, const void* o, std::string& out)
    {
        out += std::to_string(static_cast<long long>(*static_cast<const E*>(o)));
        return true;
    }

    const char* _name;
    std::size_t _size;
    std::size_t _align;
    InitFn _init;
    CopyFn _copy;
    DestroyFn _destroy;
    EncodeFn _encode;
    DecodeFn _decode;
    const RTTypeDescriptor* _super;
    const RTFieldDescriptor* _fields;
    std::size_t _fieldCount;
};

// The descriptor of a C++ type, so that send(signal, value) and informIn(delay, value) find it.
// Specialise it with RT_TYPE_OF for every payload class.
template <class T> struct RTTypeOf
{
};

#define RT_TYPE_OF(Type, descriptor)                                                                         \
    template <> struct RTTypeOf<Type>                                                                        \
    {                                                                                                        \
        static const RTTypeDescriptor& get() { return descriptor; }                                          \
    };

template <class T>
concept RTDescribed = requires
{
    {
        RTTypeOf<std::remove_cvref_t<T>>::get()
        } -> std::convertible_to<const RTTypeDescriptor&>;
};

// Data and its descriptor, as a send, an invoke, a reply, a timer or an incarnation takes it. The data is
// copied with the descriptor when the message is made, so a temporary is fine.
struct RTTypedValue
{
    const void* data = nullptr;
    const RTTypeDescriptor* type = nullptr;

    RTTypedValue() = default;
    RTTypedValue(const void* d, const RTTypeDescriptor& t)
        : data(d)
        , type(&t)
    {
    }
    RTTypedValue(const void* d, const RTTypeDescriptor* t)
        : data(d)
        , type(t)
    {
    }
    template <RTDescribed T>
    RTTypedValue(const T& value)
        : data(&value)
        , type(&RTTypeOf<std::remove_cvref_t<T>>::get())
    {
    }
    bool empty() const { return data == nullptr; }
};

// Descriptors of plain types.
extern const RTTypeDescriptor RTType_int32_t;
extern const RTTypeDescriptor RTType_uint32_t;
extern const RTTypeDescriptor RTType_bool;
extern const RTTypeDescriptor RTType_string;
extern const RTTypeDescriptor RTType_STL_string;
extern const RTTypeDescriptor RTType_STL_vector_string;
extern const RTTypeDescriptor RTType_time_t;
extern const RTTypeDescriptor RTType_pointer; // a raw pointer value (void*), encoded in hex

RT_TYPE_OF(int32_t, RTType_int32_t)
RT_TYPE_OF(uint32_t, RTType_uint32_t)
RT_TYPE_OF(long, RTType_time_t)
RT_TYPE_OF(bool, RTType_bool)
RT_TYPE_OF(std::string, RTType_string)
RT_TYPE_OF(std::vector<std::string>, RTType_STL_vector_string)
RT_TYPE_OF(void*, RTType_pointer)

namespace rtdetail {
template <class M> struct MemberTraits;
template <class C, class T> struct MemberTraits<T C::*>
{
    using Class = C;
    using Type = T;
};
template <auto Member> const void* fieldOf(const void* object)
{
    using Class = typename MemberTraits<decltype(Member)>::Class;
    return &(static_cast<const Class*>(object)->*Member);
}
} // namespace rtdetail

// One field of a structured descriptor: rtField<&Class::member>("name"[, descriptor]).
template <auto Member> RTFieldDescriptor rtField(const char* name, const RTTypeDescriptor& type)
{
    return {name, &type, &rtdetail::fieldOf<Member>};
}
template <auto Member> RTFieldDescriptor rtField(const char* name)
{
    using Type = typename rtdetail::MemberTraits<decltype(Member)>::Type;
    return {name, &RTTypeOf<Type>::get(), &rtdetail::fieldOf<Member>};
}

template <class T>
RTTypeDescriptor RTTypeDescriptor::of(const char* name, std::initializer_list<RTFieldDescriptor> fields)
{
    return RTTypeDescriptor(name, sizeof(T), alignof(T), &initT<T>, &copyT<T>, &destroyT<T>, &encodeStruct,
        nullptr, nullptr, keepFields(fields), fields.size());
}

template <class T, class Base>
RTTypeDescriptor RTTypeDescriptor::derived(
    const char* name, const RTTypeDescriptor& super, std::initializer_list<RTFieldDescriptor> fields)
{
    static_assert(std::is_base_of_v<Base, T>, "a subtype must derive from its super type");
    alignas(T) static unsigned char probe[sizeof(T)];
    const auto* whole = reinterpret_cast<const T*>(probe);
    checkPrimaryBase(name, reinterpret_cast<const unsigned char*>(static_cast<const Base*>(whole)) - probe);
    return RTTypeDescriptor(name, sizeof(T), alignof(T), &initT<T>, &copyT<T>, &destroyT<T>, &encodeStruct,
        nullptr, &super, keepFields(fields), fields.size());
}

template <class E> RTTypeDescriptor RTTypeDescriptor::enumeration(const char* name)
{
    return RTTypeDescriptor(name, sizeof(E), alignof(E), &initT<E>, &copyT<E>, &destroyT<E>, &encodeEnum<E>);
}

template <class T>
RTTypeDescriptor RTTypeDescriptor::value(const char* name, EncodeFn encode, DecodeFn decode)
{
    return RTTypeDescriptor(name, sizeof(T), alignof(T), &initT<T>, &copyT<T>, &destroyT<T>, encode, decode);
}
