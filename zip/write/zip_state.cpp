// zip/write/zip_state.cpp - the size limits of the archive writer.
#include "zip/write/zip_state.h"

#include "zip/write/zip_write_format.h"

ZIP_LIMITS zip_limits = {ZIP_MAX_ENTRY_SIZE, ZIP_MAX_ARCHIVE_SIZE};
