// CapParamEditorBase: the root of every front-panel parameter editor. It learns its parameter from the
// incarnation data, maps the id, fetches the descriptor, lets the concrete editor set itself up, draws the
// parameter once the display link is up and holds the keys back until then.
#pragma once

#include "panelprotocols.h"
#include "paneltypes.h"

#include "paramstore/paramdescriptor.h"

class CapParamEditorBase : public RTActor
{
public:
    static const RTActorClass& rtClass();

    RTProtocol portKeyPressEvent {this, "portKeyPressEvent", ProtocolParamEditControl.conjugate()};
    RTProtocol portDisplayUpdate {
        this, "portDisplayUpdate", ProtocolDisplayUpdate.conjugate(), {.notify = true}};
    RTTiming keyHeldTimer {this, "keyHeldTimer"};
    RTProtocol portConfigMessages {
        this, "portConfigMessages", ProtocolConfigMessages.conjugate(), {.notify = true}};
    RTLog log {this};

    eParam_t paramID() const { return _paramID; }
    eParam_t mappedParamID() const { return _mappedParamID; }
    int32_t currentValue() const { return _currentValue; }
    bool readOnly() const { return _readOnly; }
    const ParamDescriptor* paramDescriptor() const { return _pParamDescriptor; }

protected:
    // Called once the configuration port is bound and the descriptor looked up (it may be null: an editor
    // then leaves _pParamDescriptor alone; the base has already made it read-only).
    virtual void InitSubClassParamDescriptor();
    // Both adjust keys down together.
    virtual void ResetToFactoryDefault();

    // A synchronous read of the configuration; 0 when nobody answers.
    uint32_t Get(eParam_t id);
    // The id the configuration uses for `id`; `id` itself when nobody answers.
    eParam_t MapParamID(eParam_t id);
    void SendKeyHeldMessage();
    // sigInitDisplay with the mapped id and the current value: the first drawing and every redraw.
    virtual void SendInitDisplay();
    // Clears the hold count and stops the key timer when it runs.
    void StopKeyTimer();

    void deferIt() { defer(); }
    void consume() { }

    uint32_t _timesHeld = 0;
    int32_t _granularity = 0;
    RTTimerId _keyTimerID;
    eParam_t _mappedParamID = eParam_t(0);
    RTTimespec _keyHeldTime {1, 200000000};
    RTTimespec _autoRepeatTime {0, 350000000};
    RTTimespec _turboTime {0, 150000000};
    uint32_t _turboCount = 10;
    ParamDescriptor* _pParamDescriptor = nullptr;
    int32_t _currentValue = 0;
    eParam_t _paramID = eParam_t(0);
    bool _readOnly = false;

    // The start-up steps once the configuration, then the display, is linked.
    void configBound();
    void displayBound();

private:
    void initial();
    void keyReleased();
    void initializeParamDisplay();
    void displayUnbound();
    void displayUnboundInS1();
};
