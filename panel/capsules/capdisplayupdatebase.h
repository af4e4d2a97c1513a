// CapDisplayUpdateBase: a look that shows one parameter. The incarnation's CParamDisplayMessage and each
// sigInitDisplay set the parameter and its value and build the screen (DoInitParam, DoInitDisplay);
// sigUpdateDisplay shows a new value (DoUpdateDisplayValue). A message for another parameter builds the
// screen for that parameter first, so that it is never drawn through the previous parameter's model.
#pragma once

#include "capdisplaybase.h"
#include "cparamdisplaymessage.h"

class CapDisplayUpdateBase : public CapDisplayBase
{
public:
    static const RTActorClass& rtClass();

    virtual void DoUpdateDisplayValue() { }
    virtual void DoInitParam(CParamDisplayMessage) { }

    eParam_t currentParam() const { return _currentParam; }
    uint32_t currentValue() const { return _currentValue; }

protected:
    void initialTransition() override;
    // Sets the parameter and value from the message, builds the model, draws the page.
    void initParam(const CParamDisplayMessage& message);
    virtual void initDisplayT();
    virtual void updateDisplayT();
    // For sigUpdateDisplay: a message for another parameter rebuilds model and page first.
    void switchParam(const CParamDisplayMessage& message);

    eParam_t _currentParam = eParam_t(0);
    uint32_t _currentValue = 0;

private:
    void initDisplayAction() { initDisplayT(); }
    void updateDisplayAction() { updateDisplayT(); }
};
