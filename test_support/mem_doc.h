// test_support/mem_doc.h - an XML parser over a document held in memory,
// for the tests of everything that reads XML.
#pragma once

#include <string>
#include <utility>

#include "lib/miofile.h"
#include "lib/xml_parser.h"

namespace kavri_test {

/// A parser over a memory copy of 'doc', kept alive by the object.
struct MemDoc {
  std::string text;
  MIOFILE mf;
  XML_PARSER xp;
  explicit MemDoc(std::string doc) : text(std::move(doc)), xp(&mf) {
    mf.init_buf_read(text.c_str());
  }
};

}  // namespace kavri_test
