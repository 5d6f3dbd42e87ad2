/*
 * Looks widths up in a table of 256-character blocks that are built on demand. A lookup loads its
 * block's pointer without a lock; only when that is null does it call the builder, which measures
 * the whole block under a mutex and publishes it for later callers.
 */
#include "platform/linux/char_width.hpp"

#include <locale.h>
#include <wchar.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

namespace {

constexpr char32_t LAST = 0x10FFFF;
constexpr int BLOCK = 256;
using Block = std::array<signed char, BLOCK>;

std::array<std::atomic<const Block*>, (LAST + 1) / BLOCK> blocks{};
std::mutex build_mu;

locale_t utf8_locale() {
  static const locale_t l = [] {
    locale_t made = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (made == static_cast<locale_t>(0))
      made = ::newlocale(LC_CTYPE_MASK, "en_US.UTF-8", static_cast<locale_t>(0));
    return made;
  }();
  return l;
}

// wcwidth has no form that takes a locale: the block is measured with this
// thread switched to the UTF-8 one.
const Block* build(std::size_t b) {
  std::lock_guard<std::mutex> g(build_mu);
  // Another thread may have built the block while this one waited for the mutex.
  if (const Block* done = blocks[b].load(std::memory_order_acquire)) return done;
  auto block = std::make_unique<Block>();
  const locale_t l = utf8_locale();
  const locale_t was = l != static_cast<locale_t>(0) ? ::uselocale(l) : static_cast<locale_t>(0);
  for (int k = 0; k < BLOCK; ++k) {
    const auto u = static_cast<wchar_t>(b * BLOCK + static_cast<std::size_t>(k));
    (*block)[k] = static_cast<signed char>(l != static_cast<locale_t>(0) ? ::wcwidth(u)
                                           : u >= 0x20 && u < 0x7F       ? 1
                                                                         : -1);
  }
  if (was != static_cast<locale_t>(0)) ::uselocale(was);
  const Block* made = block.release();  // kept for the process
  // Release pairs with the acquire loads: a reader that sees the pointer also sees the filled
  // entries.
  blocks[b].store(made, std::memory_order_release);
  return made;
}

}  // namespace

int host_char_width(char32_t u) {
  if (u > LAST) return -1;
  // U+4E2D, for example, is entry 45 of block 78.
  const std::size_t b = u / BLOCK;
  const Block* block = blocks[b].load(std::memory_order_acquire);
  if (block == nullptr) block = build(b);
  return (*block)[u % BLOCK];
}
