// Encryption parameters of a picture.
#include "daxcryptodesc.h"

#include "daxcrypto_p.h"

// Gives read access to a picture's encryption parameters, which live in one shared record. A
// default description reports no encryption, no MIC, and 0 for both the plaintext offset and the
// source length.
DaxCryptoDesc::DaxCryptoDesc()
    : d(new DaxCryptoDescData)
{
}
DaxCryptoDesc::DaxCryptoDesc(const DaxCryptoDesc& other) = default;
DaxCryptoDesc& DaxCryptoDesc::operator=(const DaxCryptoDesc& other) = default;
DaxCryptoDesc::~DaxCryptoDesc() = default;

bool DaxCryptoDesc::encrypted() const
{
    return d->encrypted;
}

quint32 DaxCryptoDesc::sourceLength() const
{
    return d->sourceLength;
}

quint32 DaxCryptoDesc::plaintextOffset() const
{
    return d->plaintextOffset;
}

bool DaxCryptoDesc::hasMic() const
{
    return d->hasMic;
}

DaxCryptoKey DaxCryptoDesc::key1() const
{
    return d->key1;
}

DaxCryptoKey DaxCryptoDesc::key2() const
{
    return d->key2;
}

QString DaxCryptoDesc::toString() const
{
    // The casts make the flags print as 0 or 1. Neither key appears in the text.
    return QStringLiteral("Encrypted: %1, Plaintext offset: %2, Source Length: %3, Has MIC: %4, ")
        .arg(int(d->encrypted))
        .arg(d->plaintextOffset)
        .arg(d->sourceLength)
        .arg(int(d->hasMic));
}
