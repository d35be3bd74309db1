// zip/kavri_zip.cpp - the archive entry points over the writer's and the
// extractor's command-style routines.
//
// The argument words are owned strings, each at least ZIP_ARG_MIN_LEN bytes
// of zero-filled storage and longer when a name needs it, so an archive
// path or file name of any length reaches the writer or the extractor whole
// instead of overrunning a fixed buffer.
#include "zip/kavri_zip.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>

#include "zip/extract/unzip.h"
#include "zip/write/zip_writer.h"

namespace {

// Storage of one argument word, terminator included, as the command line
// of the writer and the extractor has always been given.
constexpr std::size_t ZIP_ARG_MIN_LEN = 255;

// Runs 'entry' on the words as a null-terminated vector of writable strings.
template <typename Entry>
int run_with_arguments(std::vector<std::string>& words, Entry entry) {
  std::vector<std::string> storage;
  storage.reserve(words.size());
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& w : words) {
    std::string buf = w;
    if (buf.size() + 1 < ZIP_ARG_MIN_LEN) buf.resize(ZIP_ARG_MIN_LEN - 1, '\0');
    storage.push_back(std::move(buf));
  }
  for (std::string& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  return entry(static_cast<int>(words.size()), argv.data());
}

}  // namespace

namespace {

// A relative name that begins with "-" would be read as an option word by
// the writer or the extractor; "./" in front names the same file (and the
// writer, keeping only the last path component, stores the same name).
std::string as_operand(const std::string& name) {
  return !name.empty() && name[0] == '-' ? "./" + name : name;
}

}  // namespace

std::vector<std::string> kavri_zip_arguments(int mode, const std::string& archive,
                                             const std::vector<std::string>* files) noexcept {
  const std::size_t n = files ? files->size() : 0;
  std::vector<std::string> words;
  words.reserve(n + 3);
  if (mode == ZIP_COMPRESS) {
    words.emplace_back("zip");
    words.emplace_back("-j9q");
    words.push_back(as_operand(archive));
    for (std::size_t i = 0; i < n; ++i) words.push_back(as_operand((*files)[i]));
  } else {
    words.emplace_back("unzip");
    words.emplace_back("-oq");
    words.push_back(as_operand(archive));
    if (n == 1) {
      words.push_back("-d" + (*files)[0]);
    } else {
      words.resize(n + 3);
    }
  }
  return words;
}

int kavri_zip(int mode, const std::string& archive,
              const std::vector<std::string>* files) noexcept {
  std::vector<std::string> words = kavri_zip_arguments(mode, archive, files);
  const bool exists = ::access(archive.c_str(), F_OK) == 0;
  if (mode == ZIP_COMPRESS) {
    // The writer would replace an old archive only once the new one is
    // complete; callers are promised that it is gone from here on. The
    // entry itself goes, whatever it is: a symbolic link there (dangling or
    // not) is removed, never written through.
    struct stat entry;
    if (::lstat(archive.c_str(), &entry) == 0) ::unlink(archive.c_str());
    return run_with_arguments(words, zipmain);
  }
  if (!exists) return KAVRI_ZIP_NO_ARCHIVE;
  return run_with_arguments(words, unzip);
}

int kavri_unzip_reserving(const std::string& archive,
                          const std::vector<std::string>& reserved) noexcept {
  std::vector<std::string> words = kavri_zip_arguments(ZIP_EXTRACT, archive, nullptr);
  words.emplace_back("-x");
  words.insert(words.end(), reserved.begin(), reserved.end());
  if (::access(archive.c_str(), F_OK) != 0) return KAVRI_ZIP_NO_ARCHIVE;
  return run_with_arguments(words, unzip);
}

int kavri_zip(int mode, const std::string& archive, const std::string& file) noexcept {
  const std::vector<std::string> files{file};
  return kavri_zip(mode, archive, &files);
}

extern "C" int kavri_zip(int mode, const char* archive, const char* file) noexcept {
  return kavri_zip(mode, std::string(archive ? archive : ""), std::string(file ? file : ""));
}

int kavri_UnzipToMemory(char* archive, char* member, std::string& contents) noexcept {
  UNZIP_BUFFER buffer;
  const int extracted = unzipToMemory(archive, member, &buffer);
  if (extracted != 0) contents.assign(buffer.strptr, buffer.strlength);
  unzip_buffer_free(&buffer);
  return extracted;
}
