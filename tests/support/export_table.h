// Reads the export table of a shared library file, so that tests can check
// which names a built library exposes, without running any external tool.
//
// ELF (32 and 64 bit, little endian): the defined (st_shndx != SHN_UNDEF)
// GLOBAL or WEAK symbols of type FUNC, OBJECT or NOTYPE in .dynsym, in table
// order. The file needs its section headers (any normal, unstripped-of-headers
// build has them).
// PE (PE32 and PE32+): the names of the export directory, in table order; a
// file without an export directory has none.
//
// Every read is bounds-checked: a truncated or malformed file gives an error,
// never a read outside the bytes.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// Reads the file at `path`. On failure returns an empty list and, when `error`
// is not null, stores a message there; on success clears *error.
std::vector<std::string> exported_symbols(const std::string& path, std::string* error);

// The same over bytes already in memory.
std::vector<std::string> exported_symbols_from_bytes(const std::vector<unsigned char>& bytes,
                                                     std::string* error);

}  // namespace testsupport
