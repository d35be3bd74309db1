// lib/opencl_props_xml.h - the OpenCL properties of one device as the client
// reports them: the record, its XML form and its one-line description.
//
// The record itself is defined in kavri/opencl_props.h, where applications
// see it; this header adds what its functions need.
#pragma once

#include "kavri/opencl_props.h"
#include "lib/miofile.h"
#include "lib/xml_parser.h"
