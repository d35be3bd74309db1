// lib/host_info_xml.h - the description of the host that the client gives an
// application: processors and their benchmark figures, memory, disk, the
// operating system and the coprocessors found.
//
// The record's XML form is the "host_info" element; the small benchmark file
// holds its benchmark figures alone. lib/host_probe.h fills it from the
// running machine.
//
// The record is defined in kavri/host_info.h, where applications see it;
// this header adds what its functions need.
#pragma once

#include "kavri/host_info.h"
#include "lib/coprocs_xml.h"
#include "lib/miofile.h"
#include "lib/opencl_props_xml.h"
#include "lib/xml_parser.h"
