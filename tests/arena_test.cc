// The run's bump allocator: every block lies inside one mapping, never
// overlaps another, keeps its bytes, and a failed mapping changes nothing.
// The sanitizer build poisons the unused rest of each chunk, so a block that
// runs past its chunk is reported there as well.
#include "arena.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

struct Mapping {
  char* at;
  size_t bytes;
};

// The mappings made so far, and how many more maps may succeed (-1: all).
std::vector<Mapping> maps;
int mapsLeft = -1;

void* fakeMap(size_t bytes) {
  if (mapsLeft == 0) return nullptr;
  if (mapsLeft > 0) --mapsLeft;
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  maps.push_back({static_cast<char*>(p), bytes});
  return p;
}

void fakeUnmap(void* p, size_t bytes) {
  for (size_t i = 0; i < maps.size(); ++i) {
    if (maps[i].at == p && maps[i].bytes == bytes) {
      maps.erase(maps.begin() + long(i));
      munmap(p, bytes);
      return;
    }
  }
  ADD_FAILURE() << "unmap of a region that was never mapped";
}

struct Block {
  char* at;
  size_t size;
  unsigned char fill;
};

bool insideOneMapping(const Block& b) {
  for (const Mapping& m : maps) {
    if (b.at >= m.at && b.at + b.size <= m.at + m.bytes) return true;
  }
  return false;
}

// One step: allocate `size` bytes, or with `fail` set, let the map calls fail
// from now on (`fail` = 1) or work again (`fail` = 2).
struct Step {
  size_t size;
  int fail = 0;
};

struct Case {
  const char* name;
  std::vector<Step> steps;
};

constexpr size_t KiB = 1024, MiB = 1024 * KiB;

class ArenaTest : public testing::TestWithParam<Case> {
 protected:
  void TearDown() override {
    for (const Mapping& m : maps) munmap(m.at, m.bytes);
    maps.clear();
    mapsLeft = -1;
  }
};

TEST_P(ArenaTest, BlocksFitTheirMappingsAndKeepTheirBytes) {
  arena::Arena a(fakeMap, fakeUnmap);
  std::vector<Block> live;
  unsigned char fill = 1;
  for (const Step& s : GetParam().steps) {
    if (s.fail == 1) {
      mapsLeft = 0;
      continue;
    }
    if (s.fail == 2) {
      mapsLeft = -1;
      continue;
    }
    const size_t mapsBefore = maps.size();
    char* p = static_cast<char*>(a.allocate(s.size));
    if (p == nullptr) {
      EXPECT_EQ(mapsLeft, 0) << "allocation of " << s.size << " failed with maps available";
      EXPECT_EQ(maps.size(), mapsBefore);
      continue;
    }
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % arena::kAlign, 0u);
    Block b{p, s.size, fill++};
    EXPECT_TRUE(insideOneMapping(b)) << "block of " << s.size << " bytes runs past its mapping";
    for (const Block& other : live) {
      EXPECT_TRUE(b.at + b.size <= other.at || other.at + other.size <= b.at) << "blocks overlap";
    }
    memset(b.at, b.fill, b.size);  // the sanitizer build reports a poisoned byte here
    live.push_back(b);
  }
  for (const Block& b : live) {
    for (size_t i = 0; i < b.size; i += 997) ASSERT_EQ(static_cast<unsigned char>(b.at[i]), b.fill);
    if (b.size != 0) {
      ASSERT_EQ(static_cast<unsigned char>(b.at[b.size - 1]), b.fill);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, ArenaTest,
    testing::Values(
        Case{"FirstBlockLargerThanFirstChunk", {{300 * KiB}, {16}, {100 * KiB}}},
        Case{"FirstBlockJustUnderLarge", {{MiB - 64}, {1}, {MiB - 64}}},
        Case{"SmallThenLargeChunkBlock", {{16}, {1000 * KiB}, {16}}},
        Case{"FillsFirstChunkExactly", {{256 * KiB - 16}, {1}, {1}}},
        Case{"ManySmallAcrossChunks", std::vector<Step>(3000, Step{4000})},
        Case{"OwnMappings", {{MiB}, {3 * MiB + 5}, {0}, {17}}},
        Case{"FirstMapFails", {{0, 1}, {16}, {300 * KiB}, {0, 2}, {16}, {300 * KiB}}},
        Case{"MapFailsMidRun", {{200 * KiB}, {0, 1}, {100 * KiB}, {2 * MiB}, {0, 2}, {100 * KiB}, {40}}},
        Case{"ZeroSized", {{0}, {0}, {1}}}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(ArenaRelease, GivesBackOwnMappingsOnly) {
  arena::Arena a(fakeMap, fakeUnmap);
  void* small = a.allocate(64);
  void* large = a.allocate(2 * MiB);
  ASSERT_NE(small, nullptr);
  ASSERT_NE(large, nullptr);
  ASSERT_EQ(maps.size(), 2u);
  a.release(large);
  EXPECT_EQ(maps.size(), 1u);
  a.release(small);  // stays in its chunk
  a.release(nullptr);
  EXPECT_EQ(maps.size(), 1u);
  for (const Mapping& m : maps) munmap(m.at, m.bytes);
  maps.clear();
}

TEST(ArenaRelease, RefusesSizesThatWouldWrap) {
  arena::Arena a(fakeMap, fakeUnmap);
  EXPECT_EQ(a.allocate(SIZE_MAX), nullptr);
  EXPECT_EQ(a.allocate(SIZE_MAX - 8), nullptr);
  EXPECT_TRUE(maps.empty());
}

}  // namespace
