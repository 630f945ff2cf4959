// A build step of the host stub: drops the section-header table of a
// static 64-bit ELF program, and the section names that come with it, by
// cutting the file where the last segment's bytes end. The loader reads only
// the program headers; the sections served the linker and the tools that
// read a program apart. The stub's file is smaller by about 1 KB, which its
// size cap counts.
//
//   sfx_drop_section_headers FILE
//
// A file that is no little-endian 64-bit ELF, or whose section headers do
// not lie after every segment's bytes, is refused (status 1) and left as it
// was.
#include <elf.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

int refuse(const char* path, const char* why) {
    std::fprintf(stderr, "sfx_drop_section_headers: %s: %s\n", path, why);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: sfx_drop_section_headers FILE\n");
        return 2;
    }
    const char* path = argv[1];
    std::vector<char> file;
    {
        std::ifstream in(path, std::ios::binary);
        if (!in) return refuse(path, "cannot be read");
        file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    Elf64_Ehdr header;
    if (file.size() < sizeof header) return refuse(path, "is no ELF file");
    std::memcpy(&header, file.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_ident[EI_DATA] != ELFDATA2LSB || header.e_phentsize != sizeof(Elf64_Phdr))
        return refuse(path, "is no little-endian 64-bit ELF file");
    if (header.e_shoff == 0) return 0;  // none to drop

    // Where the last byte the loader reads lies: the headers, then every
    // segment's bytes in the file.
    const uint64_t programHeadersEnd = header.e_phoff + uint64_t{header.e_phnum} * sizeof(Elf64_Phdr);
    if (programHeadersEnd > file.size()) return refuse(path, "has program headers past its end");
    uint64_t end = programHeadersEnd > sizeof header ? programHeadersEnd : sizeof header;
    for (uint16_t i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment;
        std::memcpy(&segment, file.data() + header.e_phoff + i * sizeof segment, sizeof segment);
        if (segment.p_offset + segment.p_filesz > file.size()) return refuse(path, "has a segment past its end");
        if (segment.p_offset + segment.p_filesz > end) end = segment.p_offset + segment.p_filesz;
    }
    if (header.e_shoff < end) return refuse(path, "has its section headers among the segments' bytes");

    header.e_shoff = 0;
    header.e_shnum = 0;
    header.e_shstrndx = SHN_UNDEF;
    std::memcpy(file.data(), &header, sizeof header);
    // Written beside it, with its permissions, and renamed over it, so that
    // a failed write leaves the program whole.
    const std::string written = std::string(path) + ".trimmed";
    std::ofstream out(written, std::ios::binary | std::ios::trunc);
    out.write(file.data(), static_cast<std::streamsize>(end));
    out.close();
    struct stat original {};
    if (!out || ::stat(path, &original) != 0 || ::chmod(written.c_str(), original.st_mode & 07777) != 0 ||
        std::rename(written.c_str(), path) != 0) {
        std::remove(written.c_str());
        return refuse(path, "cannot be written");
    }
    return 0;
}
