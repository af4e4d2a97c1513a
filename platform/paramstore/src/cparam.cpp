// Root of the parameter models.
#include "paramstore/cparam.h"

#include "paramstore/paramstore.h"

ParamDescriptor* CParam::GetParamDescriptor(eParam_t id) { return GetDescriptor(id); }
