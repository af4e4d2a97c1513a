// Parameter id mapping.
#include "paramstore/cparammapper.h"

eParam_t CParamMapper::MapParamID(eParam_t id) const
{
    (void)_config;
    return id;
}
