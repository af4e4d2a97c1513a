// The payload a device plug-in attaches to a video state; clone() makes a full copy.
#pragma once

class DaxPrivateData
{
public:
    explicit DaxPrivateData(int type)
        : type(type)
    {
    }
    DaxPrivateData(const DaxPrivateData& other) = default;
    DaxPrivateData& operator=(const DaxPrivateData&) = delete;
    virtual ~DaxPrivateData() = default;

    virtual DaxPrivateData* clone() const = 0;

    int type;
};
