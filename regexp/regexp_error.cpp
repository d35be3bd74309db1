// regexp/regexp_error.cpp - error texts, diagnostics, allocation and the
// small accessors of a compiled expression.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "regexp/regexp.h"
#include "regexp/regexp_program.h"

namespace {

struct error_text {
  int code;
  const char* text;
};

constexpr error_text ERROR_TEXTS[] = {
    {RE_ERR_ARG, "invalid argument"},
    {RE_ERR_TOO_BIG, "regular expression too big"},
    {RE_ERR_NOMEM, "out of memory"},
    {RE_ERR_PAREN, "parenteses () not balanced"},
    {RE_ERR_RANGE, "invalid character range"},
    {RE_ERR_BRACKET, "brackets [] not balanced"},
    {RE_ERR_QUANT, "quantifier operator invalid"},
    {RE_ERR_ESCAPE, "invalid escape \\ sequence"},
    {RE_ERR_INTERNAL, "internal error!"},
};

}  // namespace

int re_error(int code, const regexp* /*prog*/, char* out, int size) noexcept {
  // No room for even the terminating NUL: nothing is written.
  if (out == nullptr || size < 1) return 0;
  // The longest message takes 32 characters, 22 before the digits, eight hex digits and two after
  // them, so with its NUL it fits well within 64.
  char unknown[64];
  const char* text = "no errors detected";
  // Zero and positive codes keep the default text; only negative ones are looked up in the table.
  if (code < 0) {
    text = nullptr;
    for (const error_text& e : ERROR_TEXTS) {
      if (e.code == code) text = e.text;
    }
    if (text == nullptr) {
      // Negated as unsigned so that INT_MIN has an absolute value too.
      const unsigned magnitude = 0u - static_cast<unsigned>(code);
      std::snprintf(unknown, sizeof unknown, "unknown error code (0x%x)!", magnitude);
      text = unknown;
    }
  }
  // One byte is held back for the NUL, so size 5 copies four characters of a longer text.
  const size_t room = static_cast<size_t>(size) - 1;
  const size_t len = std::strlen(text);
  const size_t n = len < room ? len : room;
  std::memcpy(out, text, n);
  out[n] = '\0';
  // This is the buffer's capacity without the NUL, not the length written: a size of 64 gives 63
  // even for a short text.
  return size - 1;
}

void re_report(const char* message) noexcept {
  std::fprintf(stderr, "REGEXP ERROR: %s\n", message != nullptr ? message : "");
}

void* re_malloc(std::size_t size) noexcept { return std::malloc(size); }

void re_cfree(void* ptr) noexcept { std::free(ptr); }

// Releases only the block at prog itself; nothing it points to is freed separately. A null pointer
// is a no-op, as with free().
void re_free(regexp* prog) noexcept { re_cfree(prog); }

int re_nsubexp(const regexp* prog) noexcept {
  if (prog == nullptr) {
    re_report("NULL argument to re_nsubexp");
    return RE_ERR_ARG;
  }
  // The length is tested before the first byte is read. The cast matters where char is signed,
  // since a magic byte of 0x9c would otherwise compare as a negative number.
  if (prog->program == nullptr || prog->prog_len < 1 ||
      static_cast<unsigned char>(prog->program[0]) != RE_MAGIC) {
    re_report("corrupted regexp");
    return RE_ERR_ARG;
  }
  return prog->nsubexp;
}
