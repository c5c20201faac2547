/*
 * Turns the raw bytes of an ELF or PE image into the list of names it exports. The file reader
 * loads the whole file and passes it to the in-memory version, which picks a parser by the leading
 * magic bytes. Both parsers work through one bounds-aware byte view: they check a table's full
 * range once, then read its fields unchecked, so the order of check and read matters. Failures
 * travel up as false plus a message, and the names gathered until then are dropped.
 */
#include "export_table.h"

#include <cstdint>
#include <fstream>
#include <iterator>

namespace testsupport {

namespace {

// Little-endian reads that check their bounds first. Offsets are 64-bit so that
// a huge offset from a malformed header cannot wrap around.
class Bytes {
 public:
  // Keeps a pointer into the vector and no copy, so the vector must outlive this object and must
  // not be resized meanwhile.
  explicit Bytes(const std::vector<unsigned char>& b) : data_(b.data()), size_(b.size()) {}

  std::uint64_t size() const { return size_; }
  // Subtracts instead of adding, because offset + length could wrap: with offset 2^64 - 4 and
  // length 8 the sum is 4, which would pass for any file of 4 bytes or more.
  bool has(std::uint64_t offset, std::uint64_t length) const {
    return offset <= size_ && length <= size_ - offset;
  }
  std::uint64_t get(std::uint64_t offset, int width) const {  // caller checked has()
    std::uint64_t v = 0;
    // Starts at the highest byte, so the bytes 34 12 (hex) give 0x1234.
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | data_[offset + i];
    return v;
  }
  // Leaves `out` untouched when the range does not fit.
  bool read(std::uint64_t offset, int width, std::uint64_t& out) const {
    if (!has(offset, width)) return false;
    out = get(offset, width);
    return true;
  }
  // A NUL-terminated string that starts at `offset` and ends before `limit`.
  bool string(std::uint64_t offset, std::uint64_t limit, std::string& out) const {
    // An offset at or past the limit skips the loop and fails, while a NUL right at the offset
    // succeeds with an empty string.
    if (limit > size_) limit = size_;
    for (std::uint64_t i = offset; i < limit; ++i) {
      if (data_[i] == 0) {
        out.assign(reinterpret_cast<const char*>(data_ + offset), i - offset);
        return true;
      }
    }
    return false;
  }

 private:
  const unsigned char* data_;
  std::uint64_t size_;
};

// Returns false in every case, so that a parser can report and leave in one statement; a null
// `error` only loses the message.
bool fail(std::string* error, const std::string& message) {
  if (error) *error = message;
  return false;
}

// ---- ELF -------------------------------------------------------------------

struct ElfLayout {
  bool is64;
  // Header field offsets.
  int e_shoff, e_shentsize, e_shnum;
  // Section header field offsets and size.
  int sh_type, sh_offset, sh_size, sh_link, sh_entsize, shdr_size, word;
  // Symbol field offsets and size.
  int st_name, st_info, st_shndx, sym_size;
};

// Filled by position, so the numbers must follow the field order of the struct. The 64-bit symbol
// entry is reordered, not just widened: st_info sits at 12 in the 32-bit form and at 4 in the
// 64-bit one.
const ElfLayout kElf32 = {false, 32, 46, 48, 4, 16, 20, 24, 36, 40, 4, 0, 12, 14, 16};
const ElfLayout kElf64 = {true, 40, 58, 60, 4, 24, 32, 40, 56, 64, 8, 0, 4, 6, 24};

const std::uint64_t SHT_STRTAB = 3, SHT_DYNSYM = 11;
const std::uint64_t STB_GLOBAL = 1, STB_WEAK = 2;
const std::uint64_t STT_NOTYPE = 0, STT_OBJECT = 1, STT_FUNC = 2;

// Holds the fields of both classes widened to 64 bits, so the code after the layout choice is the
// same for ELF32 and ELF64.
struct Section {
  std::uint64_t type, offset, size, link, entsize;
};

// Does no checking of its own: the caller must pass an index below the checked section count.
bool elf_section(const Bytes& b, const ElfLayout& L, std::uint64_t shoff, std::uint64_t index,
                 Section& s) {
  std::uint64_t base = shoff + index * L.shdr_size;  // table bounds were checked
  s.type = b.get(base + L.sh_type, 4);
  s.offset = b.get(base + L.sh_offset, L.word);
  s.size = b.get(base + L.sh_size, L.word);
  s.link = b.get(base + L.sh_link, 4);
  s.entsize = b.get(base + L.sh_entsize, L.word);
  return true;
}

bool parse_elf(const Bytes& b, std::vector<std::string>& names, std::string* error) {
  std::uint64_t ei_class, ei_data;
  if (!b.read(4, 1, ei_class) || !b.read(5, 1, ei_data)) return fail(error, "truncated ELF header");
  if (ei_class != 1 && ei_class != 2) return fail(error, "unknown ELF class");
  if (ei_data != 1) return fail(error, "not a little-endian ELF file");
  const ElfLayout& L = ei_class == 2 ? kElf64 : kElf32;

  std::uint64_t shoff, shentsize, shnum;
  if (!b.read(L.e_shoff, L.word, shoff) || !b.read(L.e_shentsize, 2, shentsize) ||
      !b.read(L.e_shnum, 2, shnum)) {
    return fail(error, "truncated ELF header");
  }
  if (shoff == 0) return fail(error, "ELF file without section headers");
  if (shentsize != static_cast<std::uint64_t>(L.shdr_size)) {
    return fail(error, "unexpected ELF section header size");
  }
  if (shnum == 0) {  // extended numbering: the count is in section 0's sh_size
    // The full table check below needs the count first, so section 0 gets its own check before it
    // is read.
    if (!b.has(shoff, L.shdr_size)) return fail(error, "section headers outside the file");
    shnum = b.get(shoff + L.sh_size, L.word);
  }
  // The division comes first to keep the product from wrapping: 2^58 headers of 64 bytes would
  // multiply to 0 and pass the range check.
  if (shnum > b.size() / L.shdr_size || !b.has(shoff, shnum * L.shdr_size)) {
    return fail(error, "section headers outside the file");
  }

  Section dynsym{};
  bool found = false;
  for (std::uint64_t i = 0; i < shnum && !found; ++i) {
    elf_section(b, L, shoff, i, dynsym);
    found = dynsym.type == SHT_DYNSYM;
  }
  if (!found) return fail(error, "ELF file without a dynamic symbol table");
  // Rules out a division by zero below and keeps the fields of each entry inside it. Larger
  // entries are accepted, as entsize is also the stride.
  if (dynsym.entsize < static_cast<std::uint64_t>(L.sym_size)) {
    return fail(error, "bad dynamic symbol entry size");
  }
  if (!b.has(dynsym.offset, dynsym.size)) return fail(error, "dynamic symbols outside the file");
  if (dynsym.link >= shnum) return fail(error, "bad dynamic string table index");
  Section strtab{};
  elf_section(b, L, shoff, dynsym.link, strtab);
  if (strtab.type != SHT_STRTAB) return fail(error, "dynamic symbols not linked to a string table");
  if (!b.has(strtab.offset, strtab.size)) return fail(error, "dynamic strings outside the file");

  // Rounds down, so a partial entry at the end is ignored: 50 bytes of 24-byte entries count as 2.
  std::uint64_t count = dynsym.size / dynsym.entsize;
  for (std::uint64_t i = 0; i < count; ++i) {
    std::uint64_t sym = dynsym.offset + i * dynsym.entsize;  // inside the checked section
    std::uint64_t info = b.get(sym + L.st_info, 1);
    std::uint64_t shndx = b.get(sym + L.st_shndx, 2);
    // Binding is in the high four bits and type in the low four: 0x12 is a GLOBAL FUNC.
    std::uint64_t bind = info >> 4, type = info & 0xf;
    // Section index 0 marks an undefined symbol, one the library imports. Absolute symbols have a
    // nonzero index (0xfff1) and stay in.
    if (shndx == 0 || (bind != STB_GLOBAL && bind != STB_WEAK)) continue;
    if (type != STT_NOTYPE && type != STT_OBJECT && type != STT_FUNC) continue;
    std::uint64_t name = b.get(sym + L.st_name, 4);
    std::string text;
    // The terminator must lie within the string table itself; a NUL found further on in the file
    // does not count.
    if (name >= strtab.size || !b.string(strtab.offset + name, strtab.offset + strtab.size, text)) {
      return fail(error, "symbol name outside the dynamic string table");
    }
    names.push_back(text);
  }
  return true;
}

// ---- PE --------------------------------------------------------------------

struct PeSections {
  std::uint64_t table, count;
};

// Maps an RVA to a file offset; `available` is how many bytes of the section's
// file data follow it.
bool pe_map(const Bytes& b, const PeSections& s, std::uint64_t rva, std::uint64_t& offset,
            std::uint64_t& available) {
  for (std::uint64_t i = 0; i < s.count; ++i) {
    std::uint64_t h = s.table + i * 40;  // table bounds were checked
    std::uint64_t virtual_size = b.get(h + 8, 4), va = b.get(h + 12, 4);
    std::uint64_t raw_size = b.get(h + 16, 4), raw = b.get(h + 20, 4);
    // Takes the smaller of the two sizes, or the raw size when the virtual size is 0. File padding
    // past the virtual size is thus not mapped, nor is memory that has no file bytes.
    std::uint64_t extent = virtual_size != 0 && virtual_size < raw_size ? virtual_size : raw_size;
    // The first comparison keeps the unsigned subtraction from wrapping.
    if (rva >= va && rva - va < extent) {
      // With va 0x1000, raw 0x200 and extent 0x90, RVA 0x1028 maps to offset 0x228 with 0x68 bytes
      // available.
      offset = raw + (rva - va);
      available = extent - (rva - va);
      return b.has(offset, available);
    }
  }
  return false;
}

// A DLL without exports is a success with no names, so several early exits return true.
bool parse_pe(const Bytes& b, std::vector<std::string>& names, std::string* error) {
  std::uint64_t lfanew, signature;
  if (!b.read(0x3c, 4, lfanew)) return fail(error, "truncated DOS header");
  if (!b.read(lfanew, 4, signature) || signature != 0x00004550)
    return fail(error, "no PE signature");
  std::uint64_t coff = lfanew + 4, section_count, optional_size, magic;
  if (!b.read(coff + 2, 2, section_count) || !b.read(coff + 16, 2, optional_size)) {
    return fail(error, "truncated COFF header");
  }
  std::uint64_t opt = coff + 20;
  if (!b.has(opt, optional_size) || !b.read(opt, 2, magic))
    return fail(error, "truncated optional header");
  std::uint64_t count_at, directory_at;
  // PE32 and PE32+ differ here only in where the directory count and the first directory entry
  // lie, both relative to `opt`.
  if (magic == 0x10b) {
    count_at = 92;
    directory_at = 96;
  } else if (magic == 0x20b) {
    count_at = 108;
    directory_at = 112;
  } else {
    return fail(error, "unknown optional header magic");
  }
  // The section table follows the optional header at its declared size, not at a size implied by
  // the magic.
  PeSections sections{opt + optional_size, section_count};
  if (!b.has(sections.table, section_count * 40))
    return fail(error, "section table outside the file");
  for (std::uint64_t i = 0; i < section_count; ++i) {  // a cut file loses section data
    std::uint64_t h = sections.table + i * 40;
    if (!b.has(b.get(h + 20, 4), b.get(h + 16, 4)))
      return fail(error, "section data outside the file");
  }

  std::uint64_t directory_count;
  // The whole declared optional header is known to be in the file, so comparing with its size is
  // enough for the unchecked reads below.
  if (optional_size < count_at + 4) return fail(error, "optional header too small");
  directory_count = b.get(opt + count_at, 4);
  if (directory_count == 0 || optional_size < directory_at + 8) return true;  // no export directory
  std::uint64_t export_rva = b.get(opt + directory_at, 4);
  std::uint64_t export_size = b.get(opt + directory_at + 4, 4);
  if (export_rva == 0 || export_size == 0) return true;

  std::uint64_t dir, avail;
  // The 40 bytes cover the directory fields read next, at 24 and 32.
  if (!pe_map(b, sections, export_rva, dir, avail) || avail < 40) {
    return fail(error, "export directory outside the file");
  }
  std::uint64_t name_count = b.get(dir + 24, 4), names_rva = b.get(dir + 32, 4);
  if (name_count == 0) return true;
  std::uint64_t table;
  // Counts whole 4-byte entries: 10 available bytes hold 2, so a count of 3 fails.
  if (!pe_map(b, sections, names_rva, table, avail) || avail / 4 < name_count) {
    return fail(error, "export name table outside the file");
  }
  for (std::uint64_t i = 0; i < name_count; ++i) {
    std::uint64_t at, length;
    std::string text;
    // Each name is mapped on its own and may lie in another section than the table; it must end
    // within the mapped data of its section.
    if (!pe_map(b, sections, b.get(table + 4 * i, 4), at, length) ||
        !b.string(at, at + length, text)) {
      return fail(error, "export name outside the file");
    }
    names.push_back(text);
  }
  return true;
}

}  // namespace

std::vector<std::string> exported_symbols_from_bytes(const std::vector<unsigned char>& bytes,
                                                     std::string* error) {
  std::vector<std::string> names;
  Bytes b(bytes);
  bool ok;
  // The length tests come first, so short or empty input does not index past the vector.
  if (b.has(0, 4) && bytes[0] == 0x7f && bytes[1] == 'E' && bytes[2] == 'L' && bytes[3] == 'F') {
    ok = parse_elf(b, names, error);
  } else if (b.has(0, 2) && bytes[0] == 'M' && bytes[1] == 'Z') {
    ok = parse_pe(b, names, error);
  } else {
    ok = fail(error, "neither an ELF nor a PE file");
  }
  // A parser may fail after storing some names; returning an empty list keeps a partial result
  // from looking complete.
  if (!ok) return {};
  // Removes stale text from the caller's string, since an empty message is what marks success.
  if (error) error->clear();
  return names;
}

std::vector<std::string> exported_symbols(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    fail(error, "cannot open " + path);
    return {};
  }
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  if (in.bad()) {
    fail(error, "cannot read " + path);
    return {};
  }
  std::vector<std::string> names = exported_symbols_from_bytes(bytes, error);
  // An empty list can be a valid result, so the message, not the list, decides whether to add the
  // path.
  if (error && !error->empty()) *error = path + ": " + *error;
  return names;
}

}  // namespace testsupport
