// MediaAgent: the unit's media daemon (mediad's MediaAgent, platform/mediad) run inside a test process
// against a live configuration service, on a client of its own. Each of its slots holds a medium of its
// own, an empty tmpfs of a few megabytes mounted on a folder under /tmp (a file system apart, as a medium
// is, so its fill is 0 % whatever the machine holds; mounting needs root), unmounted and removed with it;
// a deletion or a format acts on the one MediaDirectory names.
#pragma once

#include "mediad/mediaagent.h"
#include "paramstore/paramstore.h"

#include <memory>
#include <string>
#include <vector>

namespace panelharness {

class MediaAgent
{
public:
    // Connects a client of its own to the service GetConfigURI("udp") names and listens on it.
    explicit MediaAgent(std::vector<eMediaSlot_t> slots = {eMediaSlot_S1, eMediaSlot_S2});
    ~MediaAgent();

    bool listening() const { return _listening; }
    // Requests taken up so far (counted before the answer's writes).
    int answered() const { return _agent ? _agent->answered() : 0; }

private:
    std::vector<mediad::MediaAgent::Medium> _media;
    std::vector<std::string> _mounted;
    std::unique_ptr<Config> _config;
    std::unique_ptr<mediad::MediaAgent> _agent;
    bool _listening = false;
};

} // namespace panelharness
