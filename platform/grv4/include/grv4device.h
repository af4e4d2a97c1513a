// Board discovery, device handles and the widget base of the board driver library.
#pragma once

#include "grv4types.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

class GRV4Device;
class GRV4MessageTransport;

// A functional block of the board (input, output, converter, codec, ...). Widgets belong to the device
// handle they were taken from; callers narrow them with dynamic_cast.
class GRV4Widget
{
public:
    virtual ~GRV4Widget();

    GRV4WidgetType GetWidgetType() const { return _type; }
    unsigned GetWidgetIndex() const { return _index; }
    // The label the simulation uses in journal and crosspoint trace ("fbcapture[0]", "proresEncoder").
    const std::string& GetLabel() const { return _label; }
    GRV4Device* GetDevice() const { return _device; }

protected:
    GRV4Widget(GRV4Device* device, GRV4WidgetType type, unsigned index);

    // Runs one driver operation: injected failure, effect, journal. The effect runs under the board lock
    // and returns the status.
    int op(const char* name, const std::string& args, const std::function<int()>& effect) const;
    int record(const char* name, const std::string& args, int status) const;
    int injected(const char* name) const;  // 1 when no failure is injected for the call
    // Inside an op effect (board lock held): record a crosspoint input or a setting.
    void setCrosspoint(const char* input, int source) const;
    void setSetting(const char* name, const std::string& value) const;
    // A setter that only keeps its value; a crosspoint setter.
    int setValue(const char* name, const std::string& args) const;
    int setSource(const char* name, const char* input, int source) const;

    GRV4Device* _device;
    GRV4WidgetType _type;
    unsigned _index;
    std::string _label;
};

// One opened handle on a board. Several handles may be open on the same board at once.
class GRV4Device
{
public:
    explicit GRV4Device(unsigned short index);
    virtual ~GRV4Device();

    virtual int Open();
    virtual int Close();
    bool IsOpen() const { return _open; }
    unsigned short GetIndex() const { return _index; }
    int GetHandleId() const { return _handleId; }

    // The board's power state (the scenario's "hardwareState", enable by default); on a handle that is not
    // open, GRV4_Status_NotReady.
    _GRV4HardwareState GetHardwareState();

    // The widget of a type and index, or null when the board has none (or the handle is not open).
    GRV4Widget* GetWidget(GRV4WidgetType type, unsigned index);
    GRV4Widget* GetWidget(int type, unsigned index) { return GetWidget(static_cast<GRV4WidgetType>(type), index); }

    // The board's kind (3, 4, 5, 6, 8 ...) and id, from the scenario's "boards" (kind 5 and id index + 1
    // when it names none); they need no open handle.
    virtual int GetBoardKind();
    virtual uint32_t GetBoardID();
    // The board's message transport (grv4access.h), owned by this handle.
    GRV4MessageTransport* GetMessageTransport();

private:
    unsigned short _index;
    int _handleId;
    bool _open = false;
    std::mutex _widgetsMutex;  // a handle may be shared by threads
    std::map<std::pair<int, unsigned>, std::unique_ptr<GRV4Widget>> _widgets;
    std::unique_ptr<GRV4MessageTransport> _transport;
};

// Finds the local boards and hands out device handles.
class GRV4DeviceFactory
{
public:
    GRV4DeviceFactory();
    virtual ~GRV4DeviceFactory();

    // Searches the local boards: 2 when the search ran, also when it found none (the count is then 0);
    // a failed search (injected as "FindLocalDevices") leaves the count at 0.
    int FindLocalDevices();
    // Boards found by the last search.
    int GetNumberOfLocalDevices() const;
    // A new handle on board `index` (not yet open): 2 on success.
    int CreateLocalDevice(unsigned short index, GRV4Device*& device);
    // Closes and frees the handle with its widgets and sets it to null.
    int ReleaseDevice(GRV4Device*& device);
    int ReleaseDevice(GRV4Device* const& device);

private:
    int _found = 0;
};

// Number of instances of each widget type on the simulated board (0 when it has none).
unsigned grv4WidgetCount(GRV4WidgetType type);
