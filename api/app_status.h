// api/app_status.h - moved: the application calls are declared in kavri/kavri_api.h.
#pragma once

#include "kavri/kavri_api.h"
