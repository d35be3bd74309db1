// fuzz/record_fuzz_util.h - the read, write, read-again loop shared by the
// fuzz targets of the host, preference and proxy records.
//
// A record read from arbitrary input is written; the text is read into a
// fresh record and written again until two texts in a row are equal. The
// reader must accept every text the writer makes, and the texts must settle
// within a few rounds (the first rounds may still drop what a field cut or
// a value correction changes).
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "lib/miofile.h"
#include "lib/xml_parser.h"

namespace kavri_fuzz {

inline constexpr int STABLE_ROUNDS = 5;

/// The text 'write(out)' produces; aborts when it does not fit the buffer
/// (the comparison needs the whole text).
template <class W>
std::string written_text(W write) {
  static std::vector<char> buf(1 << 20);
  MIOFILE out;
  out.init_buf_write(buf.data(), static_cast<int>(buf.size()));
  write(out);
  std::string text = buf.data();
  if (text.size() + 8 >= buf.size()) abort();
  return text;
}

/// Runs 'read(xp)' over 'text'; its result.
template <class R>
int read_text(const std::string& text, R read) {
  MIOFILE in;
  in.init_buf_read(text.c_str());
  XML_PARSER xp(&in);
  return read(xp);
}

/// Writes 'first', then reads each text back with 'read_back' (which must
/// return 0) into a fresh record and writes it, until a text repeats.
/// Aborts when the reader refuses a text or the texts never settle.
template <class REC, class READ, class WRITE>
void expect_stable(const REC& first, READ read_back, WRITE write) {
  std::string text = written_text([&](MIOFILE& out) { write(first, out); });
  for (int round = 0; round < STABLE_ROUNDS; round++) {
    auto* back = new REC;
    if (read_text(text, [&](XML_PARSER& xp) { return read_back(*back, xp); }) != 0) abort();
    std::string again = written_text([&](MIOFILE& out) { write(*back, out); });
    delete back;
    if (again == text) return;
    text = again;
  }
  abort();
}

}  // namespace kavri_fuzz
