// zip/kavri_zip.cpp - the archive entry points over the writer's and the
// extractor's command lines.
//
// Each call forms the words of the command line the system has always
// given (so that the words of the ZIPOPT/ZIP and UNZIP/UNZIPOPT variables
// still come first and mean what they meant), and the writer's or the
// extractor's command fills its request from them. Words are owned
// strings: an archive path or file name of any length reaches the writer
// or the extractor whole.
#include "zip/kavri_zip.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>

#include "zip/extract/unzip.h"
#include "zip/extract/unzip_signals.h"
#include "zip/write/zip_command.h"
#include "zip/write/zip_errors.h"
#include "zip/write/zip_handlers.h"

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
  const std::vector<std::string> words = kavri_zip_arguments(mode, archive, files);
  if (mode == ZIP_COMPRESS) {
    // The writer would replace an old archive only once the new one is
    // complete; callers are promised that it is gone from here on. The
    // entry itself goes, whatever it is: a symbolic link there (dangling or
    // not) is removed, never written through.
    struct stat entry;
    if (::lstat(archive.c_str(), &entry) == 0) ::unlink(archive.c_str());
    const int status = zip_command(words, nullptr);
    // Every other outcome of the writer ends the process, with the
    // writer's code as exit status.
    if (status != ZE_OK && status != ZE_OPEN) zip_exit(status);
    return status;
  }
  if (::access(archive.c_str(), F_OK) != 0) return KAVRI_ZIP_NO_ARCHIVE;
  return unzip_command(words);
}

int kavri_unzip_reserving(const std::string& archive,
                          const std::vector<std::string>& reserved) noexcept {
  std::vector<std::string> words = kavri_zip_arguments(ZIP_EXTRACT, archive, nullptr);
  words.emplace_back("-x");
  words.insert(words.end(), reserved.begin(), reserved.end());
  if (::access(archive.c_str(), F_OK) != 0) return KAVRI_ZIP_NO_ARCHIVE;
  return unzip_command(words);
}

int kavri_zip(int mode, const std::string& archive, const std::string& file) noexcept {
  const std::vector<std::string> files{file};
  return kavri_zip(mode, archive, &files);
}

extern "C" int kavri_zip(int mode, const char* archive, const char* file) noexcept {
  return kavri_zip(mode, std::string(archive ? archive : ""), std::string(file ? file : ""));
}

int kavri_UnzipToMemory(char* archive, char* member, std::string& contents) noexcept {
  UNZIP_SIGNAL_HANDLERS handlers;
  UNZIP_BUFFER buffer;
  const int extracted = unzipToMemory(archive, member, &buffer);
  if (extracted != 0) contents.assign(buffer.strptr, buffer.strlength);
  unzip_buffer_free(&buffer);
  return extracted;
}
