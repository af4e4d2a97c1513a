// UTF-8 text into code page 437 bytes for the panel's 8-bit fonts.
#pragma once

// Copies whole UTF-8 sequences of `source` into `destination` (size bytes, NUL included); the rest of
// the destination is zero.
void strncpyasutf8(char* destination, const char* source, int size);

// As strncpyasutf8, with every sequence that has a code page 437 character written as that one byte.
void strncpyasutf8_map_cp437(char* destination, const char* source, int size);

// The code page 437 byte of one UTF-8 sequence of `length` bytes, or false and 0.
bool map_utf8_to_codepage437(const char* sequence, int length, unsigned char* out);

// Bytes of the UTF-8 sequence at `text` as the copies above count them (from its lead byte; a stray
// continuation byte is a sequence of one), or 0 when the text ends (NUL) inside it or is empty.
int utf8_sequence_length(const char* text);
