// UUID conversions to and from bytes, text, QUuid and data streams.
#include "daxuuid.h"

#include <QDataStream>

#include <cstring>

// Moves a UUID between a 16-byte array and its byte, text, QUuid and stream forms, keeping the
// same byte order in all of them. Bytes are taken only when there are exactly 16, and text only
// when it yields 32 hex digits. All zeros is the cleared state, which isValid() rejects.
DaxUUID::DaxUUID(const QByteArray& bytes)
{
    if (bytes.size() == qsizetype(_bytes.size()))
        memcpy(_bytes.data(), bytes.constData(), _bytes.size());
}

DaxUUID& DaxUUID::operator=(const QUuid& uuid)
{
    const QByteArray rfc = uuid.toRfc4122();
    memcpy(_bytes.data(), rfc.constData(), _bytes.size());
    return *this;
}

// Text that does not parse leaves the UUID cleared, not at its old value. The least length is 32
// digits plus four dashes.
DaxUUID& DaxUUID::operator=(const QString& text)
{
    clear();
    const QByteArray chars = text.toUtf8();
    if (chars.size() < 36)
        return *this;
    std::array<uint8_t, 16> bytes {};
    int digits = 0;
    for (char c : chars) {
        int nibble;
        if (c >= '0' && c <= '9')
            nibble = c - '0';
        else if (c >= 'a' && c <= 'f')
            nibble = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            nibble = c - 'A' + 10;
        else
            continue;
        // The first digit of a pair moves up when the second arrives: 'a' then '3' gives 0x0a,
        // then 0xa3.
        bytes[digits / 2] = uint8_t(bytes[digits / 2] << 4 | nibble);
        // The member is set only from a full set of digits, and stopping here keeps the index
        // inside the array.
        if (++digits == 32) {
            _bytes = bytes;
            break;
        }
    }
    return *this;
}

DaxUUID::operator QUuid() const
{
    return QUuid::fromRfc4122(QByteArrayView(_bytes.data(), qsizetype(_bytes.size())));
}

QByteArray DaxUUID::toByteArray() const
{
    return QByteArray(reinterpret_cast<const char*>(_bytes.data()), qsizetype(_bytes.size()));
}

QString DaxUUID::toString(StringType type) const
{
    static const char hex[] = "0123456789abcdef";
    QString text;
    text.reserve(38);
    if (type == Braced)
        text += QLatin1Char('{');
    for (size_t i = 0; i < _bytes.size(); ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give digit groups of 8-4-4-4-12.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += QLatin1Char('-');
        text += QLatin1Char(hex[_bytes[i] >> 4]);
        text += QLatin1Char(hex[_bytes[i] & 0xf]);
    }
    if (type == Braced)
        text += QLatin1Char('}');
    return text;
}

// Bytes of 0x00 and 0xff do not count, so all zeros, all ones and mixtures of just these two are
// invalid.
bool DaxUUID::isValid() const
{
    for (uint8_t b : _bytes) {
        if (b != 0x00 && b != 0xff)
            return true;
    }
    return false;
}

void DaxUUID::clear()
{
    _bytes.fill(0);
}

QDataStream& operator<<(QDataStream& stream, const DaxUUID& uuid)
{
    for (uint8_t b : uuid._bytes)
        stream << quint8(b);
    return stream;
}

QDataStream& operator>>(QDataStream& stream, DaxUUID& uuid)
{
    for (uint8_t& b : uuid._bytes) {
        quint8 v = 0;
        stream >> v;
        b = v;
    }
    return stream;
}
