// Type descriptor operations and the descriptors of plain types.
#include "capsule/rttypedescriptor.h"

#include "diagnostics_p.h"

#include <charconv>
#include <cstdio>
#include <ctime>

// For the plain types below, place is raw storage of the type's size and alignment, and the object
// is constructed in it. A null place or a type without an init function makes this a no-op.
void RTTypeDescriptor::init(void* place) const
{
    if (place && _init)
        _init(place);
}

// For the plain types this copy-constructs and does not assign, so place must not hold a live
// object; call destroy() on it first.
void RTTypeDescriptor::copy(void* place, const void* source) const
{
    if (place && source && _copy)
        _copy(place, source);
}

void RTTypeDescriptor::destroy(void* object) const
{
    if (object && _destroy)
        _destroy(object);
}

// Appends to out and does not clear it. On false, out may already hold part of the text, since
// encodeStruct() can stop at a field in the middle.
bool RTTypeDescriptor::encode(const void* object, std::string& out) const
{
    if (!object || !_encode)
        return false;
    return _encode(*this, object, out);
}

// Drops the success flag: a null object or a type without an encoder gives an empty string.
std::string RTTypeDescriptor::encode(const void* object) const
{
    std::string out;
    encode(object, out);
    return out;
}

// Also false for a type that has no decoder, such as RTType_pointer.
bool RTTypeDescriptor::decode(void* object, std::string_view text) const
{
    return object && _decode && _decode(object, text);
}

// Walks up the super types, starting with the type itself, so a type is a kind of itself. Identity
// is the descriptor's address: RTType_string and RTType_STL_string describe the same C++ type but
// are not kinds of each other.
bool RTTypeDescriptor::isKindOf(const RTTypeDescriptor& other) const
{
    for (const RTTypeDescriptor* t = this; t; t = t->_super)
        if (t == &other)
            return true;
    return false;
}

bool RTTypeDescriptor::encodeStruct(const RTTypeDescriptor& type, const void* object, std::string& out)
{
    // Super type's fields first, then the type's own, each as name=value.
    std::vector<const RTTypeDescriptor*> chain;
    // The walk goes from derived to root, and inserting at the front reverses it. A root with x=1
    // and a derived type with y=2 come out as {x=1, y=2}.
    for (const RTTypeDescriptor* t = &type; t; t = t->_super)
        chain.insert(chain.begin(), t);
    out += '{';
    // Kept outside both loops so that the separator also falls between the last field of one type
    // and the first of the next, and types without fields leave no stray comma.
    bool first = true;
    for (const RTTypeDescriptor* t : chain) {
        for (std::size_t i = 0; i < t->_fieldCount; ++i) {
            const RTFieldDescriptor& f = t->_fields[i];
            if (!first)
                out += ", ";
            first = false;
            out += f.name;
            out += '=';
            if (!f.type->encode(f.get(object), out))
                return false;
        }
    }
    out += '}';
    return true;
}

// The fields are copied because the array behind an initializer_list ends with the call that built
// it, while the descriptor keeps the pointer.
const RTFieldDescriptor* RTTypeDescriptor::keepFields(std::initializer_list<RTFieldDescriptor> fields)
{
    if (fields.size() == 0)
        return nullptr;
    // Kept for the life of the process: descriptors are read by threads that may outlive static destruction.
    auto* kept = new RTFieldDescriptor[fields.size()];
    std::size_t i = 0;
    for (const RTFieldDescriptor& f : fields)
        kept[i++] = f;
    return kept;
}

// encodeStruct() passes one object pointer to the fields of each type in the chain, which works
// only if the super type's part starts at the same address as the object.
void RTTypeDescriptor::checkPrimaryBase(const char* name, std::ptrdiff_t offset)
{
    if (offset != 0)
        rtdetail::fatal(std::string("type descriptor ") + name + ": the super type is not the primary base");
}

namespace {

template <class T> bool encodeNumber(const RTTypeDescriptor&, const void* o, std::string& out)
{
    out += std::to_string(*static_cast<const T*>(o));
    return true;
}

// The whole text must be one number in range: "12" is taken, while "12x", " 12", "+12" and an
// empty text are refused. The value goes through a local, so the target is unchanged on failure.
template <class T> bool decodeNumber(void* o, std::string_view text)
{
    T value {};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return false;
    *static_cast<T*>(o) = value;
    return true;
}

bool encodeBool(const RTTypeDescriptor&, const void* o, std::string& out)
{
    out += *static_cast<const bool*>(o) ? "true" : "false";
    return true;
}

// Accepts exactly the two words encodeBool() writes; "True" or "1" is refused and leaves the
// target as it was.
bool decodeBool(void* o, std::string_view text)
{
    if (text != "true" && text != "false")
        return false;
    *static_cast<bool*>(o) = text == "true";
    return true;
}

bool encodeString(const RTTypeDescriptor&, const void* o, std::string& out)
{
    out += *static_cast<const std::string*>(o);
    return true;
}

bool decodeString(void* o, std::string_view text)
{
    static_cast<std::string*>(o)->assign(text);
    return true;
}

// Elements are written without quotes or escapes, so the two strings a and b give the same text as
// the single string "a, b". That text cannot be split back reliably, and the descriptor has no
// decoder.
bool encodeStrings(const RTTypeDescriptor&, const void* o, std::string& out)
{
    const auto& v = *static_cast<const std::vector<std::string>*>(o);
    out += '{';
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i)
            out += ", ";
        out += v[i];
    }
    out += '}';
    return true;
}

bool encodePointer(const RTTypeDescriptor&, const void* o, std::string& out)
{
    char text[32];
    std::snprintf(text, sizeof text, "%p", *static_cast<void* const*>(o));
    out += text;
    return true;
}

// The lambdas capture nothing and so convert to the plain function pointers a descriptor stores.
// Either codec may be null, in which case encode() or decode() reports false.
template <class T>
constexpr RTTypeDescriptor plain(
    const char* name, RTTypeDescriptor::EncodeFn encode, RTTypeDescriptor::DecodeFn decode)
{
    return RTTypeDescriptor(
        name, sizeof(T), alignof(T), [](void* p) { new (p) T(); },
        [](void* p, const void* s) { new (p) T(*static_cast<const T*>(s)); },
        [](void* p) { static_cast<T*>(p)->~T(); }, encode, decode);
}

} // namespace

const RTTypeDescriptor RTType_int32_t
    = plain<int32_t>("int32_t", &encodeNumber<int32_t>, &decodeNumber<int32_t>);
const RTTypeDescriptor RTType_uint32_t
    = plain<uint32_t>("uint32_t", &encodeNumber<uint32_t>, &decodeNumber<uint32_t>);
const RTTypeDescriptor RTType_bool = plain<bool>("bool", &encodeBool, &decodeBool);
const RTTypeDescriptor RTType_string = plain<std::string>("string", &encodeString, &decodeString);
const RTTypeDescriptor RTType_STL_string = plain<std::string>("STL_string", &encodeString, &decodeString);
const RTTypeDescriptor RTType_STL_vector_string
    = plain<std::vector<std::string>>("STL_vector_string", &encodeStrings, nullptr);
const RTTypeDescriptor RTType_time_t = plain<time_t>("time_t", &encodeNumber<time_t>, &decodeNumber<time_t>);
const RTTypeDescriptor RTType_pointer = plain<void*>("pointer", &encodePointer, nullptr);
