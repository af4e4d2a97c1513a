// Encryption parameters carried with every picture. Implicitly shared.
#pragma once

#include "daxcryptokey.h"

#include <QByteArray>
#include <QSharedDataPointer>
#include <QString>

class DaxCryptoDescData;

class DaxCryptoDesc
{
public:
    DaxCryptoDesc();
    DaxCryptoDesc(const DaxCryptoDesc& other);
    DaxCryptoDesc& operator=(const DaxCryptoDesc& other);
    ~DaxCryptoDesc();

    bool encrypted() const;
    quint32 sourceLength() const;
    quint32 plaintextOffset() const;
    bool hasMic() const;
    DaxCryptoKey key1() const;
    DaxCryptoKey key2() const;

    // "Encrypted: %1, Plaintext offset: %2, Source Length: %3, Has MIC: %4, "
    QString toString() const;

private:
    QSharedDataPointer<DaxCryptoDescData> d;
};
