// The export-table reader on a library built for the purpose and on small
// hand-assembled ELF and PE images whose every field is known.
#include "export_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

namespace {

using testsupport::exported_symbols;
using testsupport::exported_symbols_from_bytes;
using Names = std::vector<std::string>;
using Image = std::vector<unsigned char>;

void put(Image& v, std::size_t at, std::uint64_t value, int width) {
  if (v.size() < at + width) v.resize(at + width);
  for (int i = 0; i < width; ++i) v[at + i] = static_cast<unsigned char>(value >> (8 * i));
}
void put_text(Image& v, std::size_t at, const std::string& s) {
  if (v.size() < at + s.size() + 1) v.resize(at + s.size() + 1);
  std::copy(s.begin(), s.end(), v.begin() + at);
  v[at + s.size()] = 0;
}

Image read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Scratch files go beside the fixture, inside this build's own folder.
std::string write_temp(const std::string& suffix, const Image& bytes) {
  std::string path = std::string(EXPORT_TABLE_FIXTURE) + suffix;
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return path;
}

// ---- A hand-assembled ELF shared object ----------------------------------
//
// Sections: 0 null, 1 .dynstr, 2 .dynsym (linked to 1), 3 .text. The section
// headers come last, so that any cut of the file loses some of them.
struct ElfImage {
  Image bytes;
  // Offsets of fields that the corruption cases change.
  std::size_t e_shoff, e_shentsize, dynsym_header, first_symbol, dynstr_end;
  int word, sh_offset, sh_link, sh_entsize;
};

ElfImage build_elf(bool is64) {
  const int word = is64 ? 8 : 4, header = is64 ? 64 : 52, sym = is64 ? 24 : 16;
  const int shdr = is64 ? 64 : 40;
  struct Symbol {
    const char* name;
    int bind, type, shndx;
  };
  // bind: 0 LOCAL, 1 GLOBAL, 2 WEAK, 10 GNU_UNIQUE; type: 0 NOTYPE, 1 OBJECT,
  // 2 FUNC, 3 SECTION, 6 TLS; shndx 0 undefined, 3 .text, 0xfff1 absolute.
  const Symbol symbols[] = {
      {"alpha", 1, 2, 3},           {"beta", 2, 1, 3},
      {"gamma_undefined", 1, 2, 0}, {"delta_local", 0, 2, 3},
      {"epsilon_section", 1, 3, 3}, {"eta_tls", 1, 6, 3},
      {"theta_unique", 10, 1, 3},   {"weak_undefined", 2, 0, 0},
      {"zeta", 1, 0, 0xfff1},
  };
  ElfImage e{};
  Image& v = e.bytes;
  put_text(v, 0,
           "\x7f"
           "ELF");
  put(v, 4, is64 ? 2 : 1, 1);  // class
  put(v, 5, 1, 1);             // little endian
  put(v, 6, 1, 1);             // version
  put(v, 16, 3, 2);            // ET_DYN

  // .dynstr: a leading NUL, then the names; the last name ends the section.
  std::size_t dynstr = header, at = dynstr + 1;
  std::vector<std::size_t> name_offsets;
  put(v, dynstr, 0, 1);
  for (const Symbol& s : symbols) {
    name_offsets.push_back(at - dynstr);
    put_text(v, at, s.name);
    at += std::string(s.name).size() + 1;
  }
  std::size_t dynstr_size = at - dynstr;
  e.dynstr_end = at - 1;

  std::size_t dynsym = (at + 7) / 8 * 8, count = std::size(symbols) + 1;
  v.resize(dynsym + count * sym, 0);  // entry 0 stays the null symbol
  for (std::size_t i = 0; i < std::size(symbols); ++i) {
    std::size_t s = dynsym + (i + 1) * sym;
    put(v, s, name_offsets[i], 4);
    put(v, s + (is64 ? 4 : 12), (symbols[i].bind << 4) | symbols[i].type, 1);
    put(v, s + (is64 ? 6 : 14), symbols[i].shndx, 2);
  }
  e.first_symbol = dynsym + sym;

  std::size_t shoff = (v.size() + 7) / 8 * 8;
  e.sh_offset = is64 ? 24 : 16;
  e.sh_link = is64 ? 40 : 24;
  e.sh_entsize = is64 ? 56 : 36;
  const int sh_size = is64 ? 32 : 20;
  v.resize(shoff + 4 * shdr, 0);
  std::size_t h1 = shoff + shdr, h2 = shoff + 2 * shdr, h3 = shoff + 3 * shdr;
  put(v, h1 + 4, 3, 4);  // SHT_STRTAB
  put(v, h1 + e.sh_offset, dynstr, word);
  put(v, h1 + sh_size, dynstr_size, word);
  put(v, h2 + 4, 11, 4);  // SHT_DYNSYM
  put(v, h2 + e.sh_offset, dynsym, word);
  put(v, h2 + sh_size, count * sym, word);
  put(v, h2 + e.sh_link, 1, 4);
  put(v, h2 + e.sh_entsize, sym, word);
  put(v, h3 + 4, 1, 4);  // SHT_PROGBITS, empty

  e.e_shoff = is64 ? 40 : 32;
  e.e_shentsize = is64 ? 58 : 46;
  put(v, e.e_shoff, shoff, word);
  put(v, is64 ? 52 : 40, header, 2);
  put(v, e.e_shentsize, shdr, 2);
  put(v, is64 ? 60 : 48, 4, 2);  // e_shnum
  e.dynsym_header = h2;
  e.word = word;
  return e;
}

// ---- A hand-assembled PE DLL ----------------------------------------------
//
// Headers, then one section ".edata" at RVA 0x1000, file offset 0x200, holding
// the export directory, its tables and the strings (the last string ends the
// file).
struct PeImage {
  Image bytes;
  std::size_t lfanew_field, section_count_field, magic_field, directory_field, export_dir;
};

PeImage build_pe(bool plus, bool with_exports = true) {
  PeImage p{};
  Image& v = p.bytes;
  const std::size_t lfanew = 0x40, coff = lfanew + 4, opt = coff + 20;
  const std::size_t count_at = plus ? 108 : 92, directory_at = plus ? 112 : 96;
  const std::size_t optional_size = directory_at + 16 * 8;
  const std::size_t section_table = opt + optional_size, raw = 0x200, va = 0x1000;

  put_text(v, 0, "MZ");
  put(v, 0x3c, lfanew, 4);
  put_text(v, lfanew, "PE");  // "PE\0" plus the zero byte below
  put(v, lfanew + 3, 0, 1);
  put(v, coff, plus ? 0x8664 : 0x14c, 2);
  put(v, coff + 2, 1, 2);  // one section
  put(v, coff + 16, optional_size, 2);
  put(v, coff + 18, 0x2102, 2);  // DLL
  put(v, opt, plus ? 0x20b : 0x10b, 2);
  put(v, opt + count_at, 16, 4);

  // The section's contents, as RVAs from va.
  const std::size_t dir = raw, functions = dir + 40, names = functions + 8, ordinals = names + 8;
  const std::size_t dll_name = ordinals + 4, first = dll_name + 12, second = first + 13;
  auto rva = [&](std::size_t file_offset) { return va + (file_offset - raw); };
  put(v, dir + 12, rva(dll_name), 4);
  put(v, dir + 16, 1, 4);  // ordinal base
  put(v, dir + 20, 2, 4);
  put(v, dir + 24, 2, 4);
  put(v, dir + 28, rva(functions), 4);
  put(v, dir + 32, rva(names), 4);
  put(v, dir + 36, rva(ordinals), 4);
  put(v, functions, 0x2000, 4);
  put(v, functions + 4, 0x2010, 4);
  put(v, names, rva(first), 4);
  put(v, names + 4, rva(second), 4);
  put(v, ordinals, 0, 2);
  put(v, ordinals + 2, 1, 2);
  put_text(v, dll_name, "fixture.dll");
  put_text(v, first, "first_export");
  put_text(v, second, "second_export");
  const std::size_t section_size = v.size() - raw;

  put_text(v, section_table, ".edata");
  put(v, section_table + 8, section_size, 4);
  put(v, section_table + 12, va, 4);
  put(v, section_table + 16, section_size, 4);
  put(v, section_table + 20, raw, 4);
  if (with_exports) {
    put(v, opt + directory_at, va, 4);
    put(v, opt + directory_at + 4, section_size, 4);
  }
  p.lfanew_field = 0x3c;
  p.section_count_field = coff + 2;
  p.magic_field = opt;
  p.directory_field = opt + directory_at;
  p.export_dir = dir;
  return p;
}

void expect_error(const Image& bytes, const std::string& fragment = "") {
  std::string error;
  Names names = exported_symbols_from_bytes(bytes, &error);
  EXPECT_TRUE(names.empty());
  EXPECT_FALSE(error.empty());
  if (!fragment.empty()) {
    EXPECT_NE(error.find(fragment), std::string::npos) << error;
  }
}

// ---------------------------------------------------------------------------

// Built with -fvisibility=hidden, the fixture's .dynsym holds, besides the two
// marked functions, only undefined weak references that the start files bring
// (__cxa_finalize, __gmon_start__, _ITM_registerTMCloneTable,
// _ITM_deregisterTMCloneTable): the reader leaves those out as undefined. With
// GCC 12 and binutils 2.40, _init and _fini are local symbols of .symtab and
// are not in .dynsym at all, and neither are _edata, _end or __bss_start.
TEST(ExportTable, FixtureLibraryExportsExactlyItsTwoMarkedFunctions) {
  std::string error = "stale";
  Names names = exported_symbols(EXPORT_TABLE_FIXTURE, &error);
  EXPECT_EQ(error, "");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (Names{"fixture_exported_first", "fixture_exported_second"}));
}

TEST(ExportTable, HandAssembledImagesGiveTheirExportsInTableOrder) {
  struct Case {
    const char* name;
    Image bytes;
    Names expected;
  };
  const Case cases[] = {
      // Defined GLOBAL/WEAK symbols of type FUNC, OBJECT, NOTYPE (absolute
      // included); undefined, local, section, TLS and unique ones left out.
      {"ELF32", build_elf(false).bytes, {"alpha", "beta", "zeta"}},
      {"ELF64", build_elf(true).bytes, {"alpha", "beta", "zeta"}},
      {"PE32", build_pe(false).bytes, {"first_export", "second_export"}},
      {"PE32+", build_pe(true).bytes, {"first_export", "second_export"}},
      {"PE32 without export directory", build_pe(false, false).bytes, {}},
      {"PE32+ without export directory", build_pe(true, false).bytes, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error = "stale";
    EXPECT_EQ(exported_symbols_from_bytes(c.bytes, &error), c.expected);
    EXPECT_EQ(error, "");
    EXPECT_EQ(exported_symbols_from_bytes(c.bytes, nullptr), c.expected);
  }
}

TEST(ExportTable, EveryCutOfAFileIsAnError) {
  const Image images[] = {build_elf(false).bytes, build_elf(true).bytes, build_pe(false).bytes,
                          build_pe(true).bytes};
  for (const Image& full : images) {
    for (std::size_t length = 0; length < full.size(); ++length) {
      SCOPED_TRACE(length);
      expect_error(Image(full.begin(), full.begin() + length));
    }
  }
  // The real library through the file interface: cut to its headers, and in half.
  Image fixture = read_file(EXPORT_TABLE_FIXTURE);
  ASSERT_GT(fixture.size(), 1000u);
  for (std::size_t length : {std::size_t{64}, fixture.size() / 2}) {
    SCOPED_TRACE(length);
    std::string path = write_temp(".cut", Image(fixture.begin(), fixture.begin() + length));
    std::string error;
    EXPECT_TRUE(exported_symbols(path, &error).empty());
    EXPECT_NE(error.find(path), std::string::npos) << error;
    std::remove(path.c_str());
  }
}

TEST(ExportTable, MalformedFieldsAreReportedNotFollowed) {
  struct Case {
    const char* name;
    Image bytes;
    const char* fragment;
  };
  std::vector<Case> cases;
  for (bool is64 : {false, true}) {
    ElfImage e = build_elf(is64);
    auto with = [&](std::size_t at, std::uint64_t value, int width) {
      Image v = e.bytes;
      put(v, at, value, width);
      return v;
    };
    const std::uint64_t huge = is64 ? ~std::uint64_t{0} - 8 : 0xfffffff8u;
    cases.push_back({"big endian", with(5, 2, 1), "little-endian"});
    cases.push_back({"unknown class", with(4, 7, 1), "class"});
    cases.push_back({"section headers past the end", with(e.e_shoff, huge, e.word), "outside"});
    cases.push_back({"no section headers", with(e.e_shoff, 0, e.word), "without section headers"});
    cases.push_back({"odd section header size", with(e.e_shentsize, 12, 2), "size"});
    cases.push_back(
        {"symbols past the end", with(e.dynsym_header + e.sh_offset, huge, e.word), "outside"});
    cases.push_back(
        {"string table index out of range", with(e.dynsym_header + e.sh_link, 99, 4), "index"});
    cases.push_back({"linked to a non-string section", with(e.dynsym_header + e.sh_link, 3, 4),
                     "string table"});
    cases.push_back(
        {"zero symbol entry size", with(e.dynsym_header + e.sh_entsize, 0, e.word), "entry size"});
    cases.push_back({"name past the string table", with(e.first_symbol, 100000, 4), "name"});
    cases.push_back({"unterminated last name", with(e.dynstr_end, 'x', 1), "name"});
    cases.push_back(
        {"no dynamic symbols", with(e.dynsym_header + 4, 2, 4), "dynamic symbol table"});
  }
  for (bool plus : {false, true}) {
    PeImage p = build_pe(plus);
    auto with = [&](std::size_t at, std::uint64_t value, int width) {
      Image v = p.bytes;
      put(v, at, value, width);
      return v;
    };
    cases.push_back(
        {"PE header past the end", with(p.lfanew_field, 0xfffffff0u, 4), "PE signature"});
    cases.push_back({"too many sections", with(p.section_count_field, 0xffff, 2), "section table"});
    cases.push_back({"unknown magic", with(p.magic_field, 0x107, 2), "magic"});
    cases.push_back(
        {"export directory in no section", with(p.directory_field, 0x9000, 4), "export directory"});
    cases.push_back({"too many names", with(p.export_dir + 24, 0x40000000, 4), "name table"});
    cases.push_back({"name table in no section", with(p.export_dir + 32, 0x8000, 4), "name table"});
  }
  cases.push_back({"text file", Image{'h', 'e', 'l', 'l', 'o', '\n'}, "neither"});
  cases.push_back({"empty", Image{}, "neither"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_error(c.bytes, c.fragment);
  }
}

TEST(ExportTable, FilesThatAreNoLibrariesOrMissing) {
  std::string path =
      write_temp(".not_a_library.txt", Image{'n', 'o', 't', ' ', 'a', ' ', 'l', 'i', 'b', '\n'});
  std::string error;
  EXPECT_TRUE(exported_symbols(path, &error).empty());
  EXPECT_NE(error.find("neither an ELF nor a PE file"), std::string::npos) << error;
  std::remove(path.c_str());

  error.clear();
  EXPECT_TRUE(exported_symbols(path, &error).empty());  // now missing
  EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
  EXPECT_TRUE(exported_symbols(path, nullptr).empty());
}

// Any single corrupted byte of the real library is either reported or still
// read; with the sanitizers this also shows that no read leaves the bytes.
TEST(ExportTable, CorruptedBytesNeverBreakTheContract) {
  Image v = read_file(EXPORT_TABLE_FIXTURE);
  ASSERT_FALSE(v.empty());
  for (std::size_t at = 0; at < v.size(); ++at) {
    const unsigned char original = v[at];
    for (unsigned char value : {0x00, 0xff}) {
      v[at] = value;
      std::string error;
      Names names = exported_symbols_from_bytes(v, &error);
      ASSERT_TRUE(error.empty() || names.empty()) << at;
    }
    v[at] = original;
  }
}

}  // namespace
