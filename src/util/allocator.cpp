#include "util/allocator.hpp"

#include <elf.h>
#include <link.h>
#include <malloc.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <thread>

namespace pellix::util {

void TuneAllocator() {
    // glibc gives every new thread an arena of its own, up to eight per
    // core, and keeps what each has held. The loops' helper threads come and
    // go (see http/loop_threads), so arenas piled up at about a megabyte
    // each; one per loop is enough, as threads rarely allocate at once.
    // Under 64 PROPFINDs one arena in all, or smaller mmap and trim
    // thresholds, changed the peak by less than the spread between runs.
    mallopt(M_ARENA_MAX, static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
}

void ReleaseFreeMemory() {
    // free() returns only the top of an arena to the system; what a burst
    // freed below live blocks stayed resident: after a load of uploads and
    // downloads the next PROPFIND load peaked about 2.5 MB higher.
    malloc_trim(0);
}

namespace {

// Whether the object's code is patched at load time (text relocations):
// its read-only pages then differ from the file and must stay.
bool hasTextRelocations(const dl_phdr_info& info) {
    for (ElfW(Half) i = 0; i < info.dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info.dlpi_phdr[i];
        if (ph.p_type != PT_DYNAMIC) continue;
        for (auto* d = reinterpret_cast<const ElfW(Dyn)*>(info.dlpi_addr + ph.p_vaddr); d->d_tag != DT_NULL; ++d) {
            if (d->d_tag == DT_TEXTREL || (d->d_tag == DT_FLAGS && (d->d_un.d_val & DF_TEXTREL) != 0)) return true;
        }
    }
    return false;
}

int releaseReadOnlySegments(dl_phdr_info* info, std::size_t, void*) {
    // The kernel's own page (vDSO) is no file mapping.
    const auto vdso = static_cast<std::uintptr_t>(::getauxval(AT_SYSINFO_EHDR));
    const auto phdr = reinterpret_cast<std::uintptr_t>(info->dlpi_phdr);
    if (vdso != 0 && phdr >= vdso && phdr < vdso + (64u << 10)) return 0;
    if (hasTextRelocations(*info)) return 0;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        // Writable segments hold relocated pointers and data: never.
        if (ph.p_type != PT_LOAD || (ph.p_flags & PF_W) != 0) continue;
        // Whole pages inside the segment only: an edge page may be shared
        // with the writable segment next to it.
        const std::uintptr_t begin = (info->dlpi_addr + ph.p_vaddr + page - 1) & ~(page - 1);
        const std::uintptr_t end = (info->dlpi_addr + ph.p_vaddr + ph.p_memsz) & ~(page - 1);
        if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
    }
    return 0;
}

}  // namespace

void ReleaseStartupPages() {
    // Start-up runs code from all over the program and its libraries, and
    // the kernel maps 64 KiB around every page it faults in: 2.4 of the
    // program's 2.6 MB of code were resident before the first request.
    // nginx's workers never show theirs: the master ran start-up, and a
    // fork maps no file pages. These pages stay in the page cache, shared
    // and clean, so mapping one again costs a minor fault.
    dl_iterate_phdr(releaseReadOnlySegments, nullptr);
}

}  // namespace pellix::util
