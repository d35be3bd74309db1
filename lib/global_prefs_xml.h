// lib/global_prefs_xml.h - the volunteer's computing preferences
// ("global_preferences"), with the mask that says which of them were given
// explicitly.
//
// The three "frac" members hold fractions (0.5 is half) but are read and
// written as percentages under elements ending in "_pct". Values are
// corrected while they are read (negative limits become 0, percentages are
// clamped), so a record never holds a value the reader would refuse.
//
// The record is defined in kavri/global_prefs.h, where applications see it;
// this header adds what its functions need.
#pragma once

#include "kavri/global_prefs.h"
#include "lib/miofile.h"
#include "lib/time_schedule.h"
#include "lib/xml_parser.h"
