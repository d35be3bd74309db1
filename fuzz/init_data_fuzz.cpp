// fuzz/init_data_fuzz.cpp - the init-data reader on arbitrary documents.
//
// Each input is read as an "init_data.xml" document; whatever was read is
// copied and written out again, so that the copy and the writer also see
// every record the reader can produce.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "api/init_data_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> buf(data, data + size);
  buf.push_back('\0');  // fmemopen needs at least one byte
  FILE* f = fmemopen(buf.data(), size == 0 ? 1 : size, "r");
  if (f == nullptr) return 0;
  APP_INIT_DATA aid;
  parse_init_data_file(f, aid);
  std::fclose(f);

  APP_INIT_DATA copy = aid;
  char* out = nullptr;
  size_t out_len = 0;
  FILE* mem = open_memstream(&out, &out_len);
  if (mem != nullptr) {
    write_init_data_file(mem, copy);
    std::fclose(mem);
  }
  std::free(out);
  return 0;
}
