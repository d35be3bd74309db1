// zip/extract/unzip_test_hooks.cpp - quiet extractor messages for fuzzing.
#include "zip/extract/unzip_test_hooks.h"

#include "zip/extract/unzip_message.h"

void uz_set_message_fd_for_fuzzing(int fd) noexcept { uz_message_fd = fd < 0 ? 2 : fd; }
