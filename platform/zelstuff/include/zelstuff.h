// The utility library's public classes.
#pragma once

#include "zeldebug.h"
#include "zelipsocket.h"
#include "zellock.h"
#include "zeltime.h"
#include "zeltimer.h"
