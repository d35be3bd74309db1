// lib/coproc_vendors_xml.h - the NVIDIA, ATI and Intel GPU descriptions: the
// generic coprocessor record plus each family's device properties, with
// their XML form, peak-speed estimate, descriptions and fabricated devices.
//
// The records are defined in kavri/coproc_vendors.h, where applications
// see them; this header adds the estimates' defaults and what the
// records' functions need.
#pragma once

#include "kavri/coproc_vendors.h"
#include "lib/coproc_xml.h"

/// Peak speed assumed when none can be estimated.
inline constexpr double NVIDIA_DEFAULT_PEAK_FLOPS = 5e10;
inline constexpr double ATI_DEFAULT_PEAK_FLOPS = 5e10;
inline constexpr double INTEL_DEFAULT_PEAK_FLOPS = 4.5e10;
