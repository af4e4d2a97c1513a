// The `log` port: text lines on the runtime's diagnostic output.
#pragma once

#include <string>
#include <string_view>

class RTActor;

class RTLog
{
public:
    explicit RTLog(RTActor* owner, const char* name = "log");
    ~RTLog();
    RTLog(const RTLog&) = delete;
    RTLog& operator=(const RTLog&) = delete;

    // Writes text and a line end (after anything show() wrote before on this port).
    void log(std::string_view text);
    // Writes text without a line end; the line goes out whole with the next log().
    void show(std::string_view text);
    const char* getName() const { return _name; }

private:
    const char* _name;
    std::string _pending;
};
