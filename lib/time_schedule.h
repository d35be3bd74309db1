// lib/time_schedule.h - the hours of the day in which computing or network use
// is allowed, and the schedule test.
//
// The records are defined in kavri/time_prefs.h, where applications see
// them; their functions need nothing more.
#pragma once

#include "kavri/time_prefs.h"
