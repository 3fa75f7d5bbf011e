#include "util/line_end.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

bool IsEnd(uint8_t c) { return c == line_end::kCr || c == line_end::kCtrlZ; }

// The vector widths to mark with: the narrow one always, the wide one
// where the processor has it.
std::vector<bool> Widths() {
  if (line_end::WideVectors()) return {false, true};
  return {false};
}

// The rule for an initial at bytes[i] (with at least six bytes after it),
// byte by byte: its fifth byte from it on is a space or a CR, and it is
// not a w with " 0" and then a space or a CR from the fifth byte on.
bool UndecidedByTheBytes(const uint8_t* bytes, int i) {
  uint8_t lower = static_cast<uint8_t>(bytes[i] | 0x20);
  if (lower != 't' && lower != 'w') return false;
  auto gap_or_end = [](uint8_t c) { return c == ' ' || c == 0x0D; };
  bool zero_pause = lower == 'w' && bytes[i + 4] == ' ' && bytes[i + 5] == '0' && gap_or_end(bytes[i + 6]);
  return gap_or_end(bytes[i + 4]) && !zero_pause;
}

}  // namespace

// Every byte value at every place of a word, among neighbours that differ
// from CR and Ctrl-Z in one bit or by one, and among line ends.
TEST(LineEnd, MarkWordMarksExactlyTheLineEnds) {
  const uint8_t fillers[] = {0x0D, 0x1A, 0x00, 0x0C, 0x0E, 0x19, 0x1B, 0x8D, 0x9A, 0xFF, 0x1D, 0x0A, 'a'};
  for (uint8_t filler : fillers) {
    for (int value = 0; value < 256; ++value) {
      for (int place = 0; place < 8; ++place) {
        uint8_t bytes[8];
        for (uint8_t& b : bytes) b = filler;
        bytes[place] = static_cast<uint8_t>(value);
        uint8_t want = 0;
        for (int i = 0; i < 8; ++i) want = static_cast<uint8_t>(want | (IsEnd(bytes[i]) << i));
        uint64_t word;
        std::memcpy(&word, bytes, 8);
        ASSERT_EQ(line_end::MarkWord(word), want) << int{filler} << " " << value << " " << place;
      }
    }
  }
}

// Blocks of every length over several chunks, from every alignment, with
// line ends scattered densely and sparsely, up to a chunk full of them:
// the marks and a search from every position agree with a byte-by-byte
// look. Bytes past the block's length are line ends too, and must never
// count.
TEST(LineEnd, MarksAndSearchesAgreeWithTheBytes) {
  const uint8_t alphabet[] = {0x0D, 0x1A, 'x', ' ', 0x0A, 0x0C, 0x1B, 0x8D, 0x9A, 0xFF};
  const uint64_t kGuard = 0x5A5A5A5A5A5A5A5Au;
  std::mt19937 random(1222);
  for (int density : {1, 2, 9, 40, 400}) {
    for (size_t align = 0; align < 8; ++align) {
      for (uint16_t count = 0; count <= 200; ++count) {
        std::vector<uint8_t> storage(align + count + 64, line_end::kCr);
        uint8_t* bytes = storage.data() + align;
        for (uint16_t i = 0; i < count; ++i) {
          bytes[i] = random() % density == 0 ? alphabet[random() % 2] : alphabet[2 + random() % 8];
        }
        uint16_t words = line_end::MarkWords(count);
        std::vector<uint64_t> marks(words + 1, kGuard);
        for (bool wide : Widths()) {
          line_end::Mark(bytes, count, marks.data(), wide);
          for (uint32_t i = 0; i < words * 64u; ++i) {
            bool marked = (marks[i / 64] >> (i % 64)) & 1;
            ASSERT_EQ(marked, i < count && IsEnd(bytes[i]))
                << wide << " " << density << " " << align << " " << count << " " << i;
          }
          EXPECT_EQ(marks[words], kGuard) << "wrote past its words";
        }
        for (uint16_t from = 0; from <= count; ++from) {
          uint16_t want = from;
          while (want < count && !IsEnd(bytes[want])) ++want;
          ASSERT_EQ(line_end::Next(marks.data(), from, count), want) << density << " " << align << " " << count;
        }
      }
    }
  }
}

TEST(LineEnd, AFullBlockOfTheLargestSize) {
  std::vector<uint8_t> bytes(65535, 'x');
  bytes[64] = line_end::kCr;
  bytes[65534] = line_end::kCtrlZ;
  std::vector<uint64_t> marks(line_end::MarkWords(65535));
  for (bool wide : Widths()) {
    EXPECT_EQ(line_end::Mark(bytes.data(), 65535, marks.data(), wide), 65534) << wide;
    EXPECT_EQ(line_end::Next(marks.data(), 0, 65535), 64);
    EXPECT_EQ(line_end::Next(marks.data(), 65, 65535), 65534);
    EXPECT_EQ(line_end::Next(marks.data(), 65535, 65535), 65535);
  }
}

// Where the first Ctrl-Z stands, the bytes that the first bytes of a line
// are told by (a letter in either case, spaces, zeros), and the backward
// search, against a byte-by-byte look over blocks of every length from
// every alignment, with line ends falling on every place of a chunk and
// across chunks.
TEST(LineEnd, CtrlZSortedBytesAndBackwardSearchesAgreeWithTheBytes) {
  const uint8_t alphabet[] = {0x0D, 0x1A, 't', 'W', ' ', '0', 'T', 'w', 0x0A, 0x54 ^ 0x80, 0x14, 0x00, 0x10, 'a'};
  std::mt19937 random(77);
  for (int round = 0; round < 3; ++round) {
    for (size_t align = 0; align < 8; ++align) {
      for (uint16_t count = 0; count <= 200; ++count) {
        std::vector<uint8_t> storage(align + count + 64, 't');
        uint8_t* bytes = storage.data() + align;
        for (uint16_t i = 0; i < count; ++i) {
          bytes[i] = alphabet[random() % (round == 0 ? 6 : round == 1 ? 4 : std::size(alphabet))];
        }
        uint16_t words = line_end::MarkWords(count);
        std::vector<uint64_t> ends(words + 1);
        uint16_t want_ctrl_z = 0;
        while (want_ctrl_z < count && bytes[want_ctrl_z] != line_end::kCtrlZ) ++want_ctrl_z;
        for (bool wide : Widths()) {
          uint16_t first_ctrl_z = line_end::Mark(bytes, count, ends.data(), wide);
          ASSERT_EQ(first_ctrl_z, want_ctrl_z) << wide << " " << round << " " << align << " " << count;
        }
        for (uint16_t k = 0; k <= words; ++k) {
          line_end::ChunkBytes sorted = line_end::SortChunkAt(bytes, count, k, 't', 'w');
          for (uint32_t bit = 0; bit < 64; ++bit) {
            uint32_t i = k * 64u + bit;
            uint8_t c = i < count ? bytes[i] : 0;
            uint8_t lower = static_cast<uint8_t>(c | 0x20);
            std::string where = std::to_string(round) + " " + std::to_string(align) + " " + std::to_string(count) +
                                " " + std::to_string(i);
            ASSERT_EQ((sorted.as >> bit) & 1, i < count && lower == 't' ? 1u : 0u) << where;
            ASSERT_EQ((sorted.bs >> bit) & 1, i < count && lower == 'w' ? 1u : 0u) << where;
            ASSERT_EQ((sorted.spaces >> bit) & 1, i < count && c == ' ' ? 1u : 0u) << where;
            ASSERT_EQ((sorted.zeros >> bit) & 1, i < count && c == '0' ? 1u : 0u) << where;
          }
        }
        for (uint16_t from = 0; from <= count; from = static_cast<uint16_t>(from + 1 + from / 16)) {
          for (uint16_t below = from; below <= count; below = static_cast<uint16_t>(below + 1 + (below - from) / 8)) {
            uint16_t want = below;
            for (uint16_t i = from; i < below; ++i) {
              if (IsEnd(bytes[i])) want = i;
            }
            ASSERT_EQ(line_end::Previous(ends.data(), from, below), want) << align << " " << count << " " << from;
          }
        }
      }
    }
  }
}

#ifdef __SSE2__
// The initials of a chunk and those that its bytes leave undecided, read
// with SSE2 (and AVX2) at offsets, against the rule written out byte by
// byte, over chunks dense with the bytes that the rule looks at.
TEST(LineEnd, UndecidedInitialsAgreeWithTheBytes) {
  const uint8_t alphabet[] = {'w', 'W', 't', 'T', ' ', '0', 0x0D, 0x1A, 0x57 ^ 0x80, 0x10, 0x00, 'x', '1', 0x0A};
  std::mt19937 random(5);
  for (int round = 0; round < 20000; ++round) {
    uint8_t bytes[70];
    size_t kinds = round % 2 == 0 ? 8 : std::size(alphabet);
    for (uint8_t& c : bytes) c = alphabet[random() % kinds];
    uint64_t initials = 0, undecided = 0;
    for (int i = 0; i < 64; ++i) {
      uint8_t lower = static_cast<uint8_t>(bytes[i] | 0x20);
      if (lower == 't' || lower == 'w') initials |= uint64_t{1} << i;
      if (UndecidedByTheBytes(bytes, i)) undecided |= uint64_t{1} << i;
    }
    ASSERT_EQ(line_end::InitialsOfChunk(bytes, 't', 'w'), initials) << round;
    ASSERT_EQ(line_end::UndecidedChunk(bytes, initials, 'w'), undecided) << round;
    if (!line_end::WideVectors()) continue;
    // Only the initials one or two bytes after a line end count: every
    // byte, none, and a random few.
    uint64_t few = random() | static_cast<uint64_t>(random()) << 32;
    for (uint64_t after_end : {~uint64_t{0}, uint64_t{0}, few}) {
      ASSERT_EQ(line_end::UndecidedChunkWide(bytes, after_end, 't', 'w'), undecided & after_end) << round;
    }
  }
}

// Runs of chunks, at both widths: the undecided initials one or two
// bytes after a line end, the line ends carried from chunk to chunk,
// against the bytes.
TEST(LineEnd, UndecidedChunksAgreeWithTheBytes) {
  const uint8_t alphabet[] = {'w', 'W', 't', 'T', ' ', '0', 0x0D, 0x0A, 0x1A, 'x'};
  const uint16_t chunks = 6;
  std::mt19937 random(9);
  for (int round = 0; round < 2000; ++round) {
    uint8_t bytes[chunks * 64 + 6];
    size_t kinds = round % 2 == 0 ? 7 : std::size(alphabet);
    for (uint8_t& c : bytes) c = alphabet[random() % kinds];
    uint64_t ends[chunks + 1] = {};
    line_end::Mark(bytes, chunks * 64, ends, false);
    std::vector<uint64_t> want(chunks);
    for (int i = 0; i < chunks * 64; ++i) {
      bool after_end = (i >= 1 && IsEnd(bytes[i - 1])) || (i >= 2 && IsEnd(bytes[i - 2]));
      if (after_end && UndecidedByTheBytes(bytes, i)) want[i / 64] |= uint64_t{1} << (i % 64);
    }
    for (bool wide : Widths()) {
      std::vector<uint64_t> starts(chunks, 0x5A5A);
      if (wide) {
        line_end::UndecidedChunksWide(bytes, ends, chunks, 't', 'w', starts.data());
      } else {
        line_end::UndecidedChunks(bytes, ends, chunks, 't', 'w', starts.data());
      }
      ASSERT_EQ(starts, want) << wide << " " << round;
    }
  }
}
#endif
