// lib/proxy_info_xml.h - how the host reaches the network: HTTP and SOCKS proxy
// servers, their credentials, and the hosts reached without a proxy.
//
// The user names and passwords are secrets. They are written only into the
// files whose format carries them (the "proxy_info" element); no program
// of the project prints them to a log, a terminal or an error message, and
// nothing here prints anything at all.
//
// The record is defined in kavri/proxy_info.h, where applications see it;
// this header adds what its functions need.
#pragma once

#include "kavri/proxy_info.h"
#include "lib/miofile.h"
#include "lib/xml_parser.h"
