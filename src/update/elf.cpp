/*
 * Decides from its headers whether an ELF file is a program for the machine this executable was
 * built for. checkElf fetches pieces of the file through the caller's ReadAt and judges them in
 * turn: magic, class and byte order, machine, file type and, for position-independent files, the
 * program headers. A piece that comes back short ends the check with a refusal. Fields decodes
 * numbers in the file's own byte order, so a file for a foreign machine can still be described.
 */
#include <elf.h>

#include <cstddef>
#include <cstdint>

#include "platform/format.hpp"
#include "update/update.hpp"

namespace update {
namespace {

// The class, byte order and machine this executable was built for.
#if defined(__x86_64__)
constexpr uint16_t kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t kMachine = EM_AARCH64;
#else
#error "no ELF machine known for this processor architecture"
#endif
// Follows the pointer size and not the processor, so a build with 4-byte pointers expects 32-bit
// files even on x86-64.
constexpr unsigned char kClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char kData = ELFDATA2LSB;
#else
constexpr unsigned char kData = ELFDATA2MSB;
#endif

// The program headers of any real executable fit well within this; more is
// a damaged or hostile file.
constexpr uint64_t kMaxProgramHeaders = 4096;

std::string machineName(uint16_t machine) {
  switch (machine) {
    case EM_386:
      return "x86";
    case EM_X86_64:
      return "x86-64";
    case EM_ARM:
      return "ARM";
    case EM_AARCH64:
      return "AArch64";
    case EM_RISCV:
      return "RISC-V";
    case EM_PPC:
      return "PowerPC";
    case EM_PPC64:
      return "PowerPC64";
    case EM_S390:
      return "S/390";
    case EM_MIPS:
      return "MIPS";
    case EM_LOONGARCH:
      return "LoongArch";
    default:
      // The bare number still tells machines without a name here apart.
      return platform::formatf("machine %d", static_cast<int>(machine));
  }
}

// Gives text such as "x86-64 (64-bit, little-endian)". Any other class or byte order would read as
// 32-bit or big-endian, so checkElf rules those out before it calls this.
std::string describe(unsigned char elfClass, unsigned char data, uint16_t machine) {
  return platform::formatf("%s (%s, %s)", machineName(machine), elfClass == ELFCLASS64 ? "64-bit" : "32-bit",
                           data == ELFDATA2LSB ? "little-endian" : "big-endian");
}

// Unsigned integers of the file's byte order.
class Fields {
 public:
  Fields(std::string_view bytes, bool bigEndian) : bytes_(bytes), big_(bigEndian) {}
  // There is no bounds check: offset + width must lie within the bytes, and width must be at most
  // 8 to fit the result.
  uint64_t at(size_t offset, size_t width) const {
    uint64_t v = 0;
    for (size_t i = 0; i < width; ++i) {
      // Takes the most significant byte first. The little-endian bytes 3E 00 are read at index 1,
      // then 0, and give 0x003E.
      auto byte = static_cast<unsigned char>(bytes_[offset + (big_ ? i : width - 1 - i)]);
      v = v << 8 | byte;
    }
    return v;
  }

 private:
  // Only a view: the string behind it must outlive this object.
  std::string_view bytes_;
  bool big_;
};

}  // namespace

std::string thisMachine() { return describe(kClass, kData, kMachine); }

ElfVerdict checkElf(const ReadAt& read) {
  const std::string ident = read(0, EI_NIDENT);
  // The size is tested first, so the class and data bytes indexed below exist.
  if (ident.size() < EI_NIDENT || ident.compare(0, SELFMAG, ELFMAG) != 0) return {ElfFit::kNotElfExecutable, {}};
  auto elfClass = static_cast<unsigned char>(ident[EI_CLASS]);
  auto data = static_cast<unsigned char>(ident[EI_DATA]);
  if ((elfClass != ELFCLASS32 && elfClass != ELFCLASS64) || (data != ELFDATA2LSB && data != ELFDATA2MSB))
    return {ElfFit::kNotElfExecutable, {}};

  const bool is64 = elfClass == ELFCLASS64;
  const size_t headerSize = is64 ? sizeof(Elf64_Ehdr) : sizeof(Elf32_Ehdr);
  const std::string header = read(0, headerSize);
  if (header.size() < headerSize) return {ElfFit::kNotElfExecutable, {}};
  Fields h(header, data == ELFDATA2MSB);

  // e_type and e_machine sit at the same place in both classes.
  auto type = static_cast<uint16_t>(h.at(offsetof(Elf64_Ehdr, e_type), 2));
  auto machine = static_cast<uint16_t>(h.at(offsetof(Elf64_Ehdr, e_machine), 2));
  // Comes before the file type, so a foreign shared library is reported as built for another
  // machine.
  if (elfClass != kClass || data != kData || machine != kMachine)
    return {ElfFit::kOtherMachine, describe(elfClass, data, machine)};

  // A fixed-address executable is accepted without looking for an interpreter, since a statically
  // linked one has none.
  if (type == ET_EXEC) return {ElfFit::kRunsHere, {}};
  if (type != ET_DYN) return {ElfFit::kNotElfExecutable, {}};

  // A position-independent executable names the program interpreter that
  // loads it; a shared library has none.
  uint64_t phoff = is64 ? h.at(offsetof(Elf64_Ehdr, e_phoff), 8) : h.at(offsetof(Elf32_Ehdr, e_phoff), 4);
  uint64_t phentsize = h.at(is64 ? offsetof(Elf64_Ehdr, e_phentsize) : offsetof(Elf32_Ehdr, e_phentsize), 2);
  uint64_t phnum = h.at(is64 ? offsetof(Elf64_Ehdr, e_phnum) : offsetof(Elf32_Ehdr, e_phnum), 2);
  const size_t entrySize = is64 ? sizeof(Elf64_Phdr) : sizeof(Elf32_Phdr);
  if (phnum == 0) return {ElfFit::kSharedLibrary, {}};
  // With at most 4096 entries of at most 65535 bytes, the product below stays under 2^28 and
  // cannot overflow. Entries may be larger than the structure but not smaller.
  if (phnum > kMaxProgramHeaders || phentsize < entrySize) return {ElfFit::kNotElfExecutable, {}};
  const std::string table = read(phoff, static_cast<size_t>(phnum * phentsize));
  if (table.size() < phnum * phentsize) return {ElfFit::kNotElfExecutable, {}};
  Fields p(table, data == ELFDATA2MSB);
  // The step is the file's own entry size: with 56 bytes, the third entry starts at 112. The type
  // is the first four bytes of an entry in both classes.
  for (uint64_t i = 0; i < phnum; ++i)
    if (p.at(static_cast<size_t>(i * phentsize), 4) == PT_INTERP) return {ElfFit::kRunsHere, {}};
  return {ElfFit::kSharedLibrary, {}};
}

}  // namespace update
