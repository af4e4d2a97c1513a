// The transport control's clip, slot and delete selection.
#include "captransportcontrol.h"

#include "zel/logtext.h"

#include <cstdio>

eParam_t CapTransportControl::GetSelectedSlotNameParamID()
{
    const uint32_t slot = Get(eParamID_SelectedSlot);
    return slot >= eMediaSlot_S1 && slot <= eMediaSlot_D2 ? eParamID_ClipName : eParam_t(0);
}

std::string CapTransportControl::GetCurrentClipName()
{
    std::string name;
    const eParam_t id = GetSelectedSlotNameParamID();
    if (id != eParam_t(0)) {
        Get(id, name);
        const auto bits = static_cast<uint32_t>(id);
        // The name is a file name of the medium: escaped, it stays on its line.
        std::printf("currentClipName is %s, paramID is %d.%d.%d.%d\n", zel::logText(name).c_str(),
            int(bits >> 24), int((bits >> 16) & 0xFF), int((bits >> 8) & 0xFF), int(bits & 0xFF));
        std::fflush(stdout);
    }
    return name;
}

void CapTransportControl::DeleteClip(std::string name)
{
    std::printf("DeleteClip Set( eParamID_ClipToDelete, %s\n", zel::logText(name).c_str());
    std::fflush(stdout);
    Set(eParamID_ClipToDelete, std::move(name));
}

// ---- clip selection

void CapTransportControl::selectNext()
{
    setRepeatKeyTimeout(_repeatKeyInitialTimeoutInterval);
    writeCommand(eTransportCommand_NextClip);
}

void CapTransportControl::selectPrevious()
{
    setRepeatKeyTimeout(_repeatKeyInitialTimeoutInterval);
    writeCommand(eTransportCommand_PreviousClip);
}

void CapTransportControl::selectNextRepeat()
{
    setRepeatKeyTimeout(_repeatKeyTimeoutInterval);
    writeCommand(eTransportCommand_NextClip);
}

void CapTransportControl::selectPreviousRepeat()
{
    setRepeatKeyTimeout(_repeatKeyTimeoutInterval);
    writeCommand(eTransportCommand_PreviousClip);
}

void CapTransportControl::selectClipReleased()
{
    portConfigControl.recall();
    portTransportServer.recall();
}

// ---- slot selection

void CapTransportControl::slotSelect()
{
    Set(eParamID_ChangeSlot, 6);
    refreshTransportDisplay();
}

void CapTransportControl::slotSelectFromPause()
{
    writeCommand(eTransportCommand_Stop);
    slotSelect();
}

void CapTransportControl::slotSelectReleased()
{
    portTransportServer.recall();
}

// ---- clip deletion

void CapTransportControl::deleteClipPressed()
{
    // The confirmation deletes the clip that was current when the key was pressed and the question shown,
    // not whatever is current when it is answered.
    _clipToDelete.clear();
    _deleteSlot = Get(eParamID_SelectedSlot);
    if (_deleteSlot != eMediaSlot_None)
        _clipToDelete = GetCurrentClipName();
}

bool CapTransportControl::noMedium() const
{
    return _deleteSlot == eMediaSlot_None;
}

bool CapTransportControl::noClip() const
{
    // A read that got no answer gives the empty name, which names no clip either.
    return _clipToDelete.empty() || _clipToDelete == "N/A";
}

void CapTransportControl::showNoStorage()
{
    userMessage(kMessageNoStorage);
    startUserMessageTimer();
}

void CapTransportControl::showNoClip()
{
    userMessage(kMessageNoClip);
    startUserMessageTimer();
}

void CapTransportControl::showDeleteConfirm()
{
    userMessage(kMessageDeleteConfirm);
}

void CapTransportControl::deleteClipReleased()
{
    portConfigControl.recall();
}

void CapTransportControl::confirmDelete()
{
    DeleteClip(_clipToDelete);
    refreshTransportDisplay();
}

void CapTransportControl::cancelDelete()
{
    cancelUserMessageTimer();
    refreshTransportDisplay();
}

void CapTransportControl::endDeleteWithReset()
{
    ResetTransportButtons();
    refreshTransportDisplay();
}

void CapTransportControl::endNoMediaMessage()
{
    cancelUserMessageTimer();
    ResetTransportButtons();
    refreshTransportDisplay();
}
