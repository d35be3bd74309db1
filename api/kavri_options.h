// api/kavri_options.h - moved: the options and the status record are in kavri/kavri_api.h.
#pragma once

#include "kavri/kavri_api.h"
