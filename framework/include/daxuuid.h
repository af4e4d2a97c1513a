// A 16-byte universally unique identifier in network byte order.
#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QUuid>

#include <array>
#include <cstdint>

class QDataStream;

class DaxUUID
{
public:
    enum StringType { Plain = 0, Braced = 1 };

    DaxUUID() = default;
    // All zero unless the array holds exactly 16 bytes.
    explicit DaxUUID(const QByteArray& bytes);
    DaxUUID(const QUuid& uuid) { *this = uuid; }

    DaxUUID& operator=(const QUuid& uuid);
    // Hexadecimal digit pairs, anything else skipped; all zero for a text shorter than 36 characters
    // or with fewer than 32 digits.
    DaxUUID& operator=(const QString& text);
    operator QUuid() const;

    bool operator==(const DaxUUID& other) const = default;

    QByteArray toByteArray() const;
    // 8-4-4-4-12 lower-case hexadecimal groups, in braces with Braced.
    QString toString(StringType type = Plain) const;
    // At least one byte is neither 0x00 nor 0xFF.
    bool isValid() const;
    void clear();

    friend QDataStream& operator<<(QDataStream& stream, const DaxUUID& uuid);
    friend QDataStream& operator>>(QDataStream& stream, DaxUUID& uuid);

private:
    std::array<uint8_t, 16> _bytes {};
};

Q_DECLARE_METATYPE(DaxUUID)
