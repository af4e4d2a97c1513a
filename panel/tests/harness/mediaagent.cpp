// The unit's media daemon, run in a test process.
#include "mediaagent.h"

#include <cstdio>

namespace panelharness {

MediaAgent::MediaAgent(std::vector<eMediaSlot_t> slots)
    : _config(ConfigFactoryImpl::GetInstance().Connect(GetConfigURI("udp")))
{
    if (!_config)
        return;
    _agent = std::make_unique<mediad::MediaAgent>(*_config, std::move(slots),
        [](const std::string& line) { std::fprintf(stderr, "mediad: %s\n", line.c_str()); });
    _listening = _config->AddListener(_agent.get());
}

MediaAgent::~MediaAgent()
{
    if (_config && _agent)
        _config->RemoveListener(_agent.get());
}

} // namespace panelharness
