// The board driver library (libgrv4): everything the video-device plug-in calls.
#pragma once

#include "grv4ancillary.h"
#include "grv4configurations.h"
#include "grv4device.h"
#include "grv4sequencer.h"
#include "grv4types.h"
#include "grv4videoconfiguration.h"
#include "grv4widgets.h"
