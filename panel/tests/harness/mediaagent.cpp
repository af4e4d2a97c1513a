// The unit's media daemon, run in a test process.
#include "mediaagent.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace panelharness {

MediaAgent::MediaAgent(std::vector<eMediaSlot_t> slots)
    : _config(ConfigFactoryImpl::GetInstance().Connect(GetConfigURI("udp")))
{
    for (eMediaSlot_t slot : slots) {
        std::string path = "/dev/shm/panelmedium-XXXXXX";
        if (::mkdtemp(path.data()))
            _media.push_back({slot, path});
    }
    if (!_config || _media.size() != slots.size())
        return;
    mediad::MediaAgent::Options options;
    options.media = _media;
    _agent = std::make_unique<mediad::MediaAgent>(
        *_config, std::move(slots),
        [](const std::string& line) { std::fprintf(stderr, "mediad: %s\n", line.c_str()); }, options);
    _listening = _config->AddListener(_agent.get());
}

MediaAgent::~MediaAgent()
{
    if (_config && _agent)
        _config->RemoveListener(_agent.get());
    _agent.reset();
    std::error_code ignored;
    for (const auto& medium : _media)
        std::filesystem::remove_all(medium.path, ignored);
}

} // namespace panelharness
