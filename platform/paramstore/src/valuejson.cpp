/*
 * Converts parameter values to JSON members and back; what an add function writes, its matching
 * reader accepts, given the same signedness. Hex serves the bytes a plain JSON string can't hold
 * here, since cJSON texts end at the first NUL. The readers return false on a mismatch, so callers
 * test the result before using the output.
 */
#include "valuejson.h"

#include <cjson/cJSON.h>

#include <cmath>

namespace paramstore {

std::string toHex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    // Unsigned, because a negative char would index before the digit table.
    for (const unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 0xF];
    }
    return hex;
}

bool fromHex(const std::string& hex, std::string& bytes)
{
    const auto nibble = [](char c) {
        return c >= '0' && c <= '9' ? c - '0'
            : c >= 'a' && c <= 'f'  ? c - 'a' + 10
            : c >= 'A' && c <= 'F'  ? c - 'A' + 10
                                    : -1;
    };
    if (hex.size() % 2 != 0)
        return false;
    // An odd length leaves bytes untouched, but a bad digit further on leaves the part decoded so
    // far.
    bytes.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = nibble(hex[i]);
        const int low = nibble(hex[i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes += static_cast<char>(high << 4 | low);
    }
    return true;
}

// The signed reading turns 0xffffffff into -1 instead of 4294967295. A double holds both 32-bit
// ranges exactly.
void addIntToJson(cJSON* object, const std::string& key, uint32_t value, bool isSigned)
{
    cJSON_AddNumberToObject(object, key.c_str(),
        isSigned ? static_cast<double>(static_cast<int32_t>(value)) : static_cast<double>(value));
}

void addBytesToJson(cJSON* object, const std::string& key, const std::string& bytes, bool isText)
{
    if (isText && bytes.find('\0') == std::string::npos)
        cJSON_AddStringToObject(object, key.c_str(), bytes.c_str());
    else
        cJSON_AddStringToObject(cJSON_AddObjectToObject(object, key.c_str()), "hex", toHex(bytes).c_str());
}

bool intFromJson(const cJSON* item, bool isSigned, uint32_t& value)
{
    if (!cJSON_IsNumber(item) || !std::isfinite(item->valuedouble))
        return false;
    const double d = item->valuedouble;
    if (d != std::trunc(d))
        return false;
    // Range is checked before the cast, as converting an out-of-range double is undefined. Signed
    // -1 becomes 0xffffffff; 4294967295 is accepted only when unsigned.
    if (isSigned && d >= INT32_MIN && d <= INT32_MAX) {
        value = static_cast<uint32_t>(static_cast<int32_t>(d));
        return true;
    }
    if (!isSigned && d >= 0 && d <= UINT32_MAX) {
        value = static_cast<uint32_t>(d);
        return true;
    }
    return false;
}

bool bytesFromJson(const cJSON* item, std::string& bytes)
{
    if (cJSON_IsString(item)) {
        bytes = item->valuestring;
        return true;
    }
    const cJSON* hex = cJSON_GetObjectItemCaseSensitive(item, "hex");
    return cJSON_IsString(hex) && fromHex(hex->valuestring, bytes);
}

} // namespace paramstore
