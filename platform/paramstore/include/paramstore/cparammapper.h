// Maps a parameter id to the id whose descriptor holds the range and default on this unit.
#pragma once

#include "paramstore/paramtypes.h"

class Config;

// On this unit every parameter carries its own range and default, so an id maps to itself.
class CParamMapper
{
public:
    explicit CParamMapper(Config* config) : _config(config) {}
    eParam_t MapParamID(eParam_t id) const;

private:
    Config* _config;
};
