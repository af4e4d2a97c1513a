// Key material carried with encrypted pictures. Implicitly shared.
#pragma once

#include <QSharedDataPointer>
#include <QString>

class DaxCryptoKeyData;

class DaxCryptoKey
{
public:
    static constexpr unsigned int maxLength = 32;

    // A null pointer gives a cleared key.
    explicit DaxCryptoKey(const unsigned char* bytes = nullptr, const unsigned int& length = 0);
    DaxCryptoKey(const DaxCryptoKey& other);
    DaxCryptoKey& operator=(const DaxCryptoKey& other);
    ~DaxCryptoKey();

    // Copies the bytes; a null pointer clears the key. A length above 32 is refused: the key is cleared
    // and false returned.
    bool set(const unsigned char* bytes, const unsigned int& length);
    // Reads 16 bytes of hexadecimal digits, skipping "0x" and any other characters; replaces the first
    // 16 key bytes (valid and length unchanged). Fewer than 16 complete bytes clear the key.
    void set(const QString& hex);
    void clear();

    bool isValid() const;
    unsigned int length() const;
    const unsigned char* key() const;
    // The first 16 key bytes as 32 upper-case hexadecimal digits.
    QString toString() const;

private:
    QSharedDataPointer<DaxCryptoKeyData> d;
};
