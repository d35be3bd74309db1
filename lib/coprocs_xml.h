// lib/coprocs_xml.h - the set of coprocessors the client found: one generic
// slot per type (slot 0 always the CPU) and one full record per GPU family.
//
// The record is defined in kavri/coprocs.h, where applications see it;
// this header adds what its functions need.
#pragma once

#include "kavri/coprocs.h"
#include "lib/coproc_vendors_xml.h"
