// Parameter values in JSON files (the service's values file, mediad's presets): whole numbers as JSON
// numbers, texts as JSON strings, texts holding a NUL and data values as {"hex": "..."}.
#pragma once

#include <cstdint>
#include <string>

struct cJSON;

namespace paramstore {

// Two lower-case hex digits a byte.
std::string toHex(const std::string& bytes);
// Hex digits of either case; false for an odd count or any other character.
bool fromHex(const std::string& hex, std::string& bytes);

// Adds key: a number, the value read as signed when isSigned.
void addIntToJson(cJSON* object, const std::string& key, uint32_t value, bool isSigned);
// Adds key: a JSON string for a text without a NUL, {"hex": ...} for anything else.
void addBytesToJson(cJSON* object, const std::string& key, const std::string& bytes, bool isText);

// A whole number of the signed or unsigned 32-bit range, as its 32 bits; false for anything else.
bool intFromJson(const cJSON* item, bool isSigned, uint32_t& value);
// A JSON string or {"hex": ...}; false for anything else.
bool bytesFromJson(const cJSON* item, std::string& bytes);

} // namespace paramstore
