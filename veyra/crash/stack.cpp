#include "veyra/crash/stack.hpp"

#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace veyra::crash {
namespace {

constexpr std::size_t kMaxFiles = 512;
constexpr std::size_t kNameArena = 64 * 1024;

struct LoadedFile {
  std::uintptr_t base;   // what offsets are counted from
  std::uintptr_t begin;  // the lowest and highest address of its loaded segments
  std::uintptr_t end;
  std::size_t name_offset;
  std::size_t name_length;
};

// Filled once before the signal handlers exist and only read afterwards; the count is published last.
LoadedFile g_files[kMaxFiles];
char g_names[kNameArena];
std::size_t g_names_used = 0;
std::atomic<std::size_t> g_file_count{0};

int record_file(dl_phdr_info* info, size_t, void* count_raw) {
  auto& count = *static_cast<std::size_t*>(count_raw);
  if (count == kMaxFiles) return 1;
  std::uintptr_t begin = UINTPTR_MAX;
  std::uintptr_t end = 0;
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const auto& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD) continue;
    const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
    if (start < begin) begin = start;
    if (start + segment.p_memsz > end) end = start + segment.p_memsz;
  }
  if (begin >= end) return 0;

  char executable[4096];
  const char* name = info->dlpi_name;
  if (name == nullptr || name[0] == '\0') {
    // The program itself has no name here; its file's real path says more than how it was called.
    const ssize_t length = ::readlink("/proc/self/exe", executable, sizeof executable - 1);
    executable[length > 0 ? length : 0] = '\0';
    name = executable;
  }
  const std::size_t length = std::strlen(name);
  if (length == 0 || length > kNameArena - g_names_used) return 0;
  // NOLINTNEXTLINE(bugprone-not-null-terminated-result): the arena keeps lengths, not terminators
  std::memcpy(g_names + g_names_used, name, length);
  g_files[count] = {info->dlpi_addr, begin, end, g_names_used, length};
  g_names_used += length;
  ++count;
  return 0;
}

}  // namespace

void prepare_stack_traces() {
  if (g_file_count.load() == 0) {
    std::size_t count = 0;
    dl_iterate_phdr(record_file, &count);
    g_file_count = count;
  }
  void* warm_up[1];
  backtrace(warm_up, 1);
}

std::size_t capture_stack(std::span<std::uintptr_t> out, std::size_t skip) {
  void* raw[kMaxFrames + 16];
  const int got = backtrace(raw, static_cast<int>(sizeof raw / sizeof raw[0]));
  std::size_t written = 0;
  // raw[0] is this function.
  for (std::size_t i = skip + 1; i < static_cast<std::size_t>(got > 0 ? got : 0) && written < out.size(); ++i)
    out[written++] = reinterpret_cast<std::uintptr_t>(raw[i]);
  return written;
}

Frame resolve_in_recorded_files(std::uintptr_t address) {
  const std::size_t count = g_file_count.load();
  for (std::size_t i = 0; i < count; ++i) {
    const LoadedFile& file = g_files[i];
    if (address >= file.begin && address < file.end)
      return {address, {g_names + file.name_offset, file.name_length}, address - file.base};
  }
  return {address, {}, 0};
}

Frame resolve_anywhere(std::uintptr_t address) {
  if (Frame frame = resolve_in_recorded_files(address); !frame.module.empty()) return frame;
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(address), &info) == 0 || info.dli_fname == nullptr)
    return {address, {}, 0};
  return {address, info.dli_fname, address - reinterpret_cast<std::uintptr_t>(info.dli_fbase)};
}

}  // namespace veyra::crash
