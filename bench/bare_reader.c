/* The input floor: a static program that reads standard input into one
 * anonymous mapping of 32 MiB + 1 bytes, advised for transparent huge pages,
 * and exits. It costs what any reader of a 32 MiB event must pay: exec, page
 * faults and the copy out of the kernel. */
#include <errno.h>
#include <stddef.h>
#include <sys/mman.h>
#include <unistd.h>

int main(void) {
  const size_t cap = ((size_t)32 << 20) + 1;
  const size_t huge = (size_t)2 << 20;
  const size_t mapped = (cap + huge - 1) / huge * huge;
  char* buf = mmap(NULL, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (buf == MAP_FAILED) return 1;
  madvise(buf, mapped, MADV_HUGEPAGE);
  size_t got = 0;
  while (got < cap) {
    ssize_t n = read(0, buf + got, cap - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += (size_t)n;
  }
  return 0;
}
