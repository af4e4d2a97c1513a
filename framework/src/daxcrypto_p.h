// The shared records of the encryption parameters.
#pragma once

#include "daxcryptokey.h"

#include <QByteArray>
#include <QSharedData>

#include <array>

// Plain records behind the encryption keys and a picture's encryption parameters, which embed two
// keys. A new key starts invalid, zeroed and with length 0; new parameters start as unencrypted.
class DaxCryptoKeyData : public QSharedData
{
public:
    bool valid = false;
    std::array<unsigned char, DaxCryptoKey::maxLength> key {};
    quint32 length = 0;
};

class DaxCryptoDescData : public QSharedData
{
public:
    bool encrypted = false;
    quint32 sourceLength = 0;
    quint32 plaintextOffset = 0;
    DaxCryptoKey key1;
    bool hasMic = false;
    DaxCryptoKey key2;
    QByteArray data1;
    QByteArray data2;
    qint64 extra64 = 0;
};
