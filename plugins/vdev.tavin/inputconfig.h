// What the input detector saw when the input locked, carried inside the reported video state so that the
// input set-up need not scan the SDI inputs again.
#pragma once

#include "daxprivatedata.h"
#include "grv4.h"

class InputConfig : public DaxPrivateData
{
public:
    InputConfig();
    InputConfig(const InputConfig& other);
    ~InputConfig() override;

    DaxPrivateData* clone() const override;

    // Status of SDI input 1 as read in the poll that locked.
    GRV4SDIInputStatus inputStatus() const { return _inputStatus; }
    void setInputStatus(GRV4SDIInputStatus& status);
    // Consecutive SDI inputs, from input 1 on, that carried the same valid signal.
    int activeInputs() const { return _activeInputs; }
    void setActiveInputs(int count);

private:
    GRV4SDIInputStatus _inputStatus;
    int _activeInputs = 0;
};
