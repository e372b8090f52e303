// Block scanning of JSON text: which of 16 (or 64) consecutive bytes need a
// closer look. The decoder and the encoder skip ordinary bytes with these, a
// block at a time, and handle the marked bytes one by one.
//
// The few vector operations below are all that differs between processors:
// SSE2 on x86-64 (always present there) and NEON on AArch64 (always present
// there). Elsewhere, or with QUARVO_SCAN_SCALAR defined, QUARVO_SCAN_BLOCKS
// stays undefined and callers take their byte-at-a-time paths.
#ifndef QUARVO_SCAN_H_
#define QUARVO_SCAN_H_

#include <cstdint>

#if defined(__SSE2__) && !defined(QUARVO_SCAN_SCALAR)
#include <emmintrin.h>
#define QUARVO_SCAN_BLOCKS 1
#define QUARVO_SCAN_SSE2 1
#elif defined(__aarch64__) && defined(__ARM_NEON) && !defined(QUARVO_SCAN_SCALAR)
#include <arm_neon.h>
#define QUARVO_SCAN_BLOCKS 1
#define QUARVO_SCAN_NEON 1
#endif

#ifdef QUARVO_SCAN_BLOCKS

namespace scan {

// ---- The vector operations. A lane mask marks a byte by its high bit.

#ifdef QUARVO_SCAN_SSE2
using vec = __m128i;
inline vec load(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store(char* out, vec x) { _mm_storeu_si128(reinterpret_cast<__m128i*>(out), x); }
inline vec any(vec a, vec b) { return _mm_or_si128(a, b); }
inline vec equals(vec x, char c) { return _mm_cmpeq_epi8(x, _mm_set1_epi8(c)); }
// max(x, 0x1F) == 0x1F exactly for the bytes <= 0x1F, compared unsigned.
inline vec control(vec x) {
  const __m128i c = _mm_set1_epi8(0x1F);
  return _mm_cmpeq_epi8(_mm_max_epu8(x, c), c);
}
inline vec high(vec x) { return x; }  // its own high bit
// Bit i set for each marked lane i.
inline unsigned bits(vec m) { return unsigned(_mm_movemask_epi8(m)); }
inline uint64_t bits64(vec m0, vec m1, vec m2, vec m3) {
  return uint64_t(bits(m0)) | uint64_t(bits(m1)) << 16 | uint64_t(bits(m2)) << 32 |
         uint64_t(bits(m3)) << 48;
}
#endif

#ifdef QUARVO_SCAN_NEON
using vec = uint8x16_t;
inline vec load(const unsigned char* p) { return vld1q_u8(p); }
inline void store(char* out, vec x) { vst1q_u8(reinterpret_cast<uint8_t*>(out), x); }
inline vec any(vec a, vec b) { return vorrq_u8(a, b); }
inline vec equals(vec x, char c) { return vceqq_u8(x, vdupq_n_u8(uint8_t(c))); }
inline vec control(vec x) { return vcleq_u8(x, vdupq_n_u8(0x1F)); }
inline vec high(vec x) { return vreinterpretq_u8_s8(vshrq_n_s8(vreinterpretq_s8_u8(x), 7)); }
// NEON has no movemask: each lane keeps the weight of its bit and the lanes
// are summed, pairwise for 64 bytes.
inline vec weighted(vec m) {
  static const uint8_t kWeights[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  return vandq_u8(m, vld1q_u8(kWeights));
}
inline unsigned bits(vec m) {
  const vec w = weighted(m);
  return unsigned(vaddv_u8(vget_low_u8(w))) | unsigned(vaddv_u8(vget_high_u8(w))) << 8;
}
inline uint64_t bits64(vec m0, vec m1, vec m2, vec m3) {
  vec s0 = vpaddq_u8(weighted(m0), weighted(m1));
  const vec s1 = vpaddq_u8(weighted(m2), weighted(m3));
  s0 = vpaddq_u8(s0, s1);
  s0 = vpaddq_u8(s0, s0);
  return vgetq_lane_u64(vreinterpretq_u64_u8(s0), 0);
}
#endif

// ---- What the callers ask of a block.

// '"', '\\' or a control byte: what ends or interrupts a plain JSON string body.
inline vec specials(vec x) { return any(any(equals(x, '"'), equals(x, '\\')), control(x)); }

// Bits of the bytes of the 16 at `p` that are special, or (through `hi`) >= 0x80.
inline unsigned specialBits(const unsigned char* p, unsigned* hi) {
  const vec x = load(p);
  *hi = bits(high(x));
  return bits(specials(x));
}

// Bits of the bytes of the 16 at `p` that are special or >= 0x80: all that a
// JSON writer cannot copy as it stands.
inline unsigned unsafeBits(const unsigned char* p) {
  const vec x = load(p);
  return bits(any(specials(x), high(x)));
}

// Bits of the bytes of the 16 at `p` that are a backslash or >= 0x80: all that
// a string decoder cannot copy as it stands.
inline unsigned escapeBits(const unsigned char* p) {
  const vec x = load(p);
  return bits(any(equals(x, '\\'), high(x)));
}

// escapeBits that also copies the 16 bytes to `out`.
inline unsigned copyEscapeBits(const unsigned char* p, char* out) {
  const vec x = load(p);
  store(out, x);
  return bits(any(equals(x, '\\'), high(x)));
}

// Whether all 16 bytes at `p` are ASCII.
inline bool ascii16(const unsigned char* p) { return bits(high(load(p))) == 0; }

// The special and the high bytes of the 64 at `p`, one bit per byte.
inline void masks64(const unsigned char* p, uint64_t* special, uint64_t* hi) {
  const vec x0 = load(p), x1 = load(p + 16), x2 = load(p + 32), x3 = load(p + 48);
  *special = bits64(specials(x0), specials(x1), specials(x2), specials(x3));
  *hi = bits64(high(x0), high(x1), high(x2), high(x3));
}

}  // namespace scan

#endif  // QUARVO_SCAN_BLOCKS

#endif  // QUARVO_SCAN_H_
