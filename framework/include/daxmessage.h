// A unit of work handed to a DaxMessageThread; owned by whoever queued it.
#pragma once

class DaxMessage
{
public:
    explicit DaxMessage(int id)
        : _id(id)
    {
    }
    virtual ~DaxMessage();

    int id() const { return _id; }

private:
    int _id;
};
