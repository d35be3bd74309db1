// zip/extract/member_extract.h - extracting one member in three steps:
// its local header, name checks and output; the decoding; and the outcome
// with the CRC check.
#pragma once

#include <cstdint>
#include <string>

#include "zip/extract/decoder_state.h"
#include "zip/extract/extra_field.h"
#include "zip/extract/unzip_state.h"

/// Extracts one member of the current batch. Returns its status.
int uz_extract_member(UNZIP_STATE& g, UZ_MEMBER& m) noexcept;

/// One member between the three steps of its extraction: the steps that
/// read the archive's headers and create paths run in archive order on the
/// extraction's thread, the decoding may run on a worker.
struct UZ_MEMBER_RUN {
  // Set by uz_member_begin.
  bool proceed = false;       // the member's data is to be decoded
  bool open_pending = false;  // the header is read, the output is still to open
  std::string path;           // output path (the member name in memory mode)
  int out_fd = -1;            // the open output file (-1 in memory mode)
  std::uint32_t crc = 0;      // recorded CRC-32
  std::uint64_t csize = 0;
  std::uint64_t ucsize = 0;
  std::int64_t decode_csize = 0;  // csize as the decoders see it
  std::int64_t data_offset = 0;   // archive offset of the member's data
  UZ_TIMES times;
  // Set by the decoding.
  int r = 0;  // the decoder's result
  const char* decoder = "inflate";
  std::int64_t used_csize = 0;
  std::uint64_t decoded = 0;  // bytes decoded, up to where the recorded size stopped it
  std::uint32_t out_crc = 0;  // CRC-32 of what was written
  // Set by a worker instead of acting on the extraction's state.
  bool write_failed = false;  // a write came back short (the question is still to ask)
  bool read_failed = false;   // the archive could not be read
  bool closed = false;        // the file was closed with its mode and times
  bool mode_given = false;    // the file was created with its final mode
  int close_status = 0;
  std::string close_messages;  // what closing it printed
};

/// First step: finds and reads the local header, checks the names, maps
/// the path (creating directories, completing directory entries) and opens
/// the output. Returns the member's status so far; run.proceed tells
/// whether its data is to be decoded.
int uz_member_begin(UNZIP_STATE& g, const UZ_MEMBER& m, UZ_MEMBER_RUN* run) noexcept;
/// The first step in two parts. The header part does all but opening the
/// output: it leaves nothing that was there before changed (it only makes
/// directories) and sets run.open_pending when the output is to be opened.
/// The output part then removes what is at run.path and creates the file;
/// 'status' is the header part's result. Returns the member's status so far.
int uz_member_begin_header(UNZIP_STATE& g, const UZ_MEMBER& m, UZ_MEMBER_RUN* run) noexcept;
int uz_member_begin_output(UNZIP_STATE& g, const UZ_MEMBER& m, UZ_MEMBER_RUN* run,
                           int status) noexcept;
/// Second step: decodes the member with 'st', whose input and flush hooks
/// the caller has set up. No more than the recorded uncompressed size
/// reaches the flush hook: a decoding that would pass it stops there with
/// UZ_DECODE_BEYOND_SIZE. Leaves the results in 'run'.
void uz_member_decode(DECODER_STATE& st, const UZ_MEMBER& m, UZ_MEMBER_RUN& run) noexcept;
/// Last step: reports the decoding's outcome, closes the output (unless a
/// worker did) and checks the CRC. 'status' is begin's result. Returns the
/// member's status.
int uz_member_end(UNZIP_STATE& g, const UZ_MEMBER& m, UZ_MEMBER_RUN& run, int status) noexcept;
