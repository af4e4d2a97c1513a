// Encryption keys: raw and hexadecimal forms.
#include "daxcryptokey.h"

#include "daxcrypto_p.h"

#include <QByteArray>

#include <cstring>

// Stores a key in a fixed array, filled from raw bytes or from hexadecimal text. Input that cannot
// be used goes through clear(), so no bytes of an earlier key remain.
DaxCryptoKey::DaxCryptoKey(const unsigned char* bytes, const unsigned int& length)
    : d(new DaxCryptoKeyData)
{
    set(bytes, length);
}

DaxCryptoKey::DaxCryptoKey(const DaxCryptoKey& other) = default;
DaxCryptoKey& DaxCryptoKey::operator=(const DaxCryptoKey& other) = default;
DaxCryptoKey::~DaxCryptoKey() = default;

bool DaxCryptoKey::set(const unsigned char* bytes, const unsigned int& length)
{
    // A null pointer clears the key and counts as success; a length above maxLength clears it too
    // but returns false.
    if (!bytes || length > maxLength) {
        clear();
        return !bytes;
    }
    // Zeroing first keeps the tail of a longer earlier key from staying behind a shorter new one.
    d->key.fill(0);
    std::memcpy(d->key.data(), bytes, length);
    d->length = length;
    d->valid = true;
    return true;
}

void DaxCryptoKey::set(const QString& hex)
{
    const QByteArray text = hex.toLatin1();
    std::array<unsigned char, 16> bytes {};
    // Counts digits, not characters, so separators may stand between them. Reading stops at 32
    // digits, which fill 16 bytes.
    int nibbles = 0;
    for (qsizetype i = 0; i < text.size() && nibbles < 32; ++i) {
        const char c = text.at(i);
        // Skips a 0x prefix so that its zero is not read as a digit: 0x1F yields 1 and F.
        if (c == '0' && i + 1 < text.size() && (text.at(i + 1) == 'x' || text.at(i + 1) == 'X')) {
            ++i;
            continue;
        }
        int value;
        if (c >= '0' && c <= '9')
            value = c - '0';
        else if (c >= 'a' && c <= 'f')
            value = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            value = c - 'A' + 10;
        else
            continue;
        // The first digit of a pair fills the high half: A then 5 gives 0xA0, then 0xA5.
        bytes[nibbles / 2] |= (nibbles % 2 == 0) ? value << 4 : value;
        ++nibbles;
    }
    if (nibbles < 32) {
        clear();
        return;
    }
    std::memcpy(d->key.data(), bytes.data(), bytes.size());
}

void DaxCryptoKey::clear()
{
    d->valid = false;
    d->key.fill(0);
    d->length = 0;
}

bool DaxCryptoKey::isValid() const
{
    return d->valid;
}

unsigned int DaxCryptoKey::length() const
{
    return d->length;
}

const unsigned char* DaxCryptoKey::key() const
{
    return d->key.data();
}

QString DaxCryptoKey::toString() const
{
    static const char digits[] = "0123456789ABCDEF";
    QString text;
    text.reserve(32);
    // Writes 16 bytes whatever the length, so a raw key of 4 bytes shows 8 digits followed by 24
    // zeros.
    for (int i = 0; i < 16; ++i) {
        text += QLatin1Char(digits[d->key[i] >> 4]);
        text += QLatin1Char(digits[d->key[i] & 0xF]);
    }
    return text;
}
