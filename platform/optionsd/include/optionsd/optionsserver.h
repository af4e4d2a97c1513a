// A small bounded HTTP/1.0 server for form posts to "/options", the way a unit's web server takes the
// settings another unit sends it. One thread serves every connection of every listening address.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace optionsd {

struct FormField
{
    std::string name;
    std::string value;

    bool operator==(const FormField& other) const = default;
};

// Decodes an application/x-www-form-urlencoded text: fields split at "&", name and value at the first
// "=", "+" is a blank and "%HH" a byte. False for a "%" not followed by two hex digits.
bool decodeForm(std::string_view text, std::vector<FormField>& fields);

// One connection as the server saw it.
struct Request
{
    std::string local; // address:port the connection came to
    std::string raw; // every byte received, the header and counted body first (bounded)
    std::string body; // the counted body
    std::vector<FormField> form;
    int status = 0; // the status answered, 0 when the connection ended without an answer
};

class OptionsServer
{
public:
    struct Limits
    {
        size_t headerBytes = 8192;
        size_t bodyBytes = 4096;
        std::chrono::milliseconds timeout {5000}; // from accept to close
        size_t connections = 256; // served at once; more wait in the backlog
        // With every place taken and connections waiting, the one accepted longest ago that has been
        // open this long without a whole request (or has its answer and is not closed) makes room: a
        // client that opens connections and sends nothing cannot keep a post waiting for its time-out.
        std::chrono::milliseconds idleGrace {500};
    };
    // Called on the server's thread for each well-formed form post to "/options"; returns the status to
    // answer (200, 400, 404 ...).
    using Handler = std::function<int(const Request&)>;
    // Called on the server's thread when a connection ends, with what it received and answered.
    using Closed = std::function<void(const Request&)>;

    explicit OptionsServer(Handler handler, Limits limits);
    explicit OptionsServer(Handler handler)
        : OptionsServer(std::move(handler), Limits {})
    {
    }
    ~OptionsServer();
    OptionsServer(const OptionsServer&) = delete;
    OptionsServer& operator=(const OptionsServer&) = delete;

    void onClosed(Closed closed);
    // Adds a listening TCP socket on an IPv4 address (port 0 picks one); before start() only.
    bool listen(const std::string& address, uint16_t port, std::string* error = nullptr);
    uint16_t port(size_t index) const;
    bool start(std::string* error = nullptr);
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

} // namespace optionsd
