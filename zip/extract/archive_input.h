// zip/extract/archive_input.h - reading the archive through the 8192-byte
// input buffer, and the members' data taken from a mapping of the archive
// (see archive_input.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "zip/extract/decoder_state.h"
#include "zip/extract/unzip_state.h"

/// Positions the reader at absolute offset 'offset' of the archive, reading
/// the 8192-byte block holding it unless that block is already held.
/// Returns 0, or -1 for a negative offset or a failed read (read_failed is
/// then set).
int uz_seek(UNZIP_STATE& g, std::int64_t offset) noexcept;
/// Reads up to 'n' bytes at the read position into 'buf' (may be null to
/// skip). Returns the number read; fewer than 'n' means the archive ended,
/// or could not be read (read_failed is then set; after that every read
/// returns 0).
std::size_t uz_read(UNZIP_STATE& g, void* buf, std::size_t n) noexcept;
/// The absolute offset of the read position.
std::int64_t uz_tell(const UNZIP_STATE& g) noexcept;
/// Prepares the decoder input for a member of 'csize' compressed bytes
/// starting at the read position, and installs the hooks (a failed read
/// of the archive gives the decoder no more input and sets read_failed).
void uz_start_member_input(UNZIP_STATE& g, std::uint64_t csize) noexcept;
/// Maps the open archive into memory for the members' data, once per
/// archive (nothing happens when it cannot be mapped: the data is then
/// read block by block). Called on the extraction's thread before any
/// member is decoded; workers only read the mapping.
void uz_map_archive(UNZIP_STATE& g) noexcept;
/// Releases the mapping, before the archive is closed.
void uz_unmap_archive(UNZIP_STATE& g) noexcept;
/// Whether the 'csize' bytes at archive offset 'offset' are a big member's
/// data that lies wholly within the archive: such data is read in pieces of
/// UZ_BULK_PIECE bytes (with no mapping's page faults and tear-down, which
/// cost more than the copy for data that is read once).
bool uz_bulk_member(const UNZIP_STATE& g, std::int64_t offset, std::int64_t csize) noexcept;
/// Points 'st' at the 'csize' bytes of member data at archive offset
/// 'offset' in the mapping. Returns false, changing nothing, when the
/// archive is not mapped or the data does not lie wholly within it (a
/// short archive keeps the reading rules of the blocks).
bool uz_mapped_member_input(const UNZIP_STATE& g, DECODER_STATE& st, std::int64_t offset,
                            std::int64_t csize) noexcept;

/// The transfer-check line printed after some archive-structure errors.
extern const char* const UZ_TRANSFER_CHECK;
