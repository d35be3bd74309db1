// zip/write/deflate.h - the Deflate compressor used by the archive writer.
//
// Turns the bytes of one input file into a raw Deflate stream (no zlib or
// gzip wrapper). All state belongs to the calling thread and to the one
// entry it is compressing; it is reset for each entry. Calling order per entry:
//
//   set_read_buf(file_read);                 // once, or per entry
//   bi_init(outbuf, ENCODER_OUTBUF_SIZE, flush_outbuf);
//   ct_init(&z.internal_attr, &z.method);    // attr = ENCODER_TYPE_UNKNOWN
//   if (lm_init(9, &z.flags) != 0) return ziperr(st, ENCODER_ERR_LOGIC, deflate_error_text());
//   std::int64_t n = deflate_kavri();        // compressed length in bytes
//   if (n < 0) return ziperr(st, ENCODER_ERR_LOGIC, deflate_error_text());
//
// On return `method` is ZIP_METHOD_STORED (0) when the whole entry was
// better stored: the stream then holds the input bytes raw and n equals the
// input length. Otherwise `method` is left as the caller set it (8). The
// attributes word is set to ZIP_INTERNAL_BINARY (0) or ZIP_INTERNAL_TEXT (1).
// The output for a given input and level is always the same byte sequence.
// A thread uses the process's state unless it holds a DEFLATE_THREAD_STATE:
// one entry at a time per state, and threads with states of their own may
// compress entries at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "zip/zip_format.h"

/// The attributes word before the first block has decided text or binary.
inline constexpr std::uint16_t ENCODER_TYPE_UNKNOWN = 0xFFFF;
/// The size of the output buffer the writer gives bi_init, and the
/// smallest one bi_init takes.
inline constexpr unsigned ENCODER_OUTBUF_SIZE = 1024;
inline constexpr unsigned ENCODER_MIN_OUTBUF_SIZE = 16;
/// The writer's error code for the compressor's internal errors ("bad pack
/// level", "block vanished").
inline constexpr int ENCODER_ERR_LOGIC = 5;

struct DEFLATE_STATE;

/// Gives the calling thread a compressor state of its own while the object
/// lives (made and destroyed on that thread); ok() is false when no memory
/// could be had for it, and the thread then keeps the state it had.
class DEFLATE_THREAD_STATE {
 public:
  DEFLATE_THREAD_STATE() noexcept;
  ~DEFLATE_THREAD_STATE();
  DEFLATE_THREAD_STATE(const DEFLATE_THREAD_STATE&) = delete;
  DEFLATE_THREAD_STATE& operator=(const DEFLATE_THREAD_STATE&) = delete;
  bool ok() const noexcept { return state_ != nullptr; }

 private:
  DEFLATE_STATE* state_ = nullptr;
  DEFLATE_STATE* previous_;
};

/// The input reader: fills 'buf' with up to 'size' bytes and returns the
/// count, 0 at end of input, or -1 on a read error (both end the input).
/// The writer's reader also updates the entry's CRC-32 and byte count.
using deflate_read_fn = int (*)(char* buf, unsigned size);

/// The output sink: receives 'len' compressed bytes at 'buf' (the buffer
/// given to bi_init, or the window for stored data). The writer's sink is
/// its counted write, which records an output error as the run's fatal
/// error and writes nothing from then on.
using deflate_flush_fn = void (*)(const char* buf, std::size_t len);

/// Sets `read_buf`, the reader used by lm_init and the match finder. It
/// stays set for later entries.
void set_read_buf(deflate_read_fn fn) noexcept;

/// Starts the bit output of an entry and zeroes its emitted-length
/// counters: compressed bytes are collected in
/// 'buffer' ('size' bytes, owned by the caller and kept alive
/// until deflate_kavri returns) and handed to 'flush' whenever the buffer
/// cannot take the next bytes, before the data of a stored block, and at
/// the end of the entry. A buffer of fewer than ENCODER_MIN_OUTBUF_SIZE
/// bytes is replaced by an internal one.
void bi_init(char* buffer, unsigned size, deflate_flush_fn flush) noexcept;

/// Starts the block coder of an entry: remembers where the data type
/// ('attributes', set to ENCODER_TYPE_UNKNOWN by the caller) and the method
/// are stored (both owned by the caller, alive until deflate_kavri returns)
/// and starts the first block. (The emitted-length counters belong to the
/// bit output and are zeroed by bi_init; the fixed tables are built at
/// compile time.)
void ct_init(std::uint16_t* attributes, std::uint16_t* method) noexcept;

/// Starts the match finder of an entry at 'level' (1 to 9; the writer uses
/// 9): loads the level's parameters, ORs ZIP_FLAG_DEFLATE_MAX (levels 8, 9)
/// or ZIP_FLAG_DEFLATE_FAST (levels 1, 2) into '*flags', and reads the first
/// input. Returns 0, or ENCODER_ERR_LOGIC with deflate_error_text() "bad
/// pack level" when the level is outside 1 to 9 (nothing is read then).
int lm_init(int level, std::uint16_t* flags) noexcept;

/// Compresses the whole input and returns the compressed length in bytes
/// (what went to the flush sink for this entry). Returns -1 on an internal
/// error, with deflate_error_text() "block vanished"; the output of the
/// entry is then incomplete. Levels 1 to 3 run the lazy coder as well.
std::int64_t deflate_kavri() noexcept;

/// Text of the last internal error ("" when none).
const char* deflate_error_text() noexcept;

/// Whether a whole entry that does not shrink may be stored raw (method 0).
/// The writer allows it (its output is a regular file whose local header
/// is rewritten); a sink that cannot be repositioned passes false, and the
/// entry then always becomes a Deflate stream. Default true; stays set.
void set_whole_entry_store(bool allowed) noexcept;

// ---- Compressing a buffer ----

/// Outcome of deflate_memory.
struct DEFLATE_MEMORY_RESULT {
  std::uint16_t method = ZIP_METHOD_DEFLATED;      // 0 when stored whole
  std::uint16_t file_type = ENCODER_TYPE_UNKNOWN;  // 0 binary, 1 text
  std::uint16_t flags = 0;                         // general purpose flags
  std::int64_t compressed_len = 0;                 // deflate_kavri's result
};

/// Compresses the 'len' bytes at 'data' at 'level' (1..9) as the writer
/// compresses one entry, appending the output to '*out'; 'result', when
/// not null, receives the method, text-or-binary type, flags and length.
/// With 'allow_whole_store' false the output is always a raw Deflate
/// stream. Uses the calling thread's compressor state, so on the writer's
/// thread it must not run while the writer runs; the writer's reader and
/// whole-entry setting are restored afterwards. Returns 0, or ENCODER_ERR_LOGIC on an internal
/// error or a bad level (deflate_error_text() says which).
int deflate_memory(const unsigned char* data, std::size_t len, int level, bool allow_whole_store,
                   std::vector<unsigned char>* out, DEFLATE_MEMORY_RESULT* result) noexcept;
