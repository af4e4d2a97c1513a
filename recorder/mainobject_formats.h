// The controller's fixed translations between configuration values and framework descriptions and ids.
#pragma once

#include "daxid.h"
#include "daximagedesc.h"

// Format numbers published for a picture description; 1 (and a warning) when no row matches.
int imageDescToInputFormat(const DaxImageDesc& desc);
int imageDescToMediaFormat(const DaxImageDesc& desc);
int imageDescToRecordFormat(const DaxImageDesc& desc);

// The signal generator's picture for a format value 2..72; a default description otherwise.
DaxImageDesc sigGenFormatToImgDesc(int value);

// Configuration values to framework ids; an invalid id and a warning for an unsupported value.
DaxId encodeTypeToID(unsigned int type);
DaxId videoInputToID(unsigned int input);
DaxId videoOutputToID(unsigned int output);
DaxId audioInputToID(unsigned int input);
DaxId syncSourceToID(unsigned int source);
DaxId hdmiOutToID(unsigned int mode);

// The configuration's decode type of a ProRes codec; 0 for any other id.
int imageDataTypeToDecodeType(const DaxId& codec);
