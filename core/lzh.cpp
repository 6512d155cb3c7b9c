#include "core/lzh.h"

#include <algorithm>
#include <array>

namespace {

constexpr int N = 4096;              // ring size
constexpr int F = 60;                // longest match
constexpr int THRESHOLD = 2;         // matches are longer than this
constexpr int NIL = N;               // no node in the match trees
constexpr int N_CHAR = 256 - THRESHOLD + F;  // literals, then lengths 3..60
constexpr int T = N_CHAR * 2 - 1;    // Huffman tree nodes
constexpr int R = T - 1;             // root
constexpr u32 MAX_FREQ = 0x8000;     // root frequency that halves the tree

// Upper 6 bits of a match position: code lengths and left-aligned codes.
constexpr u8 p_len[64] = {
    0x03, 0x04, 0x04, 0x04, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x06,
    0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x07, 0x07,
    0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07,
    0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x08, 0x08, 0x08, 0x08,
    0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08,
};
constexpr u8 p_code[64] = {
    0x00, 0x20, 0x30, 0x40, 0x50, 0x58, 0x60, 0x68, 0x70, 0x78, 0x80, 0x88, 0x90,
    0x94, 0x98, 0x9C, 0xA0, 0xA4, 0xA8, 0xAC, 0xB0, 0xB4, 0xB8, 0xBC, 0xC0, 0xC2,
    0xC4, 0xC6, 0xC8, 0xCA, 0xCC, 0xCE, 0xD0, 0xD2, 0xD4, 0xD6, 0xD8, 0xDA, 0xDC,
    0xDE, 0xE0, 0xE2, 0xE4, 0xE6, 0xE8, 0xEA, 0xEC, 0xEE, 0xF0, 0xF1, 0xF2, 0xF3,
    0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF,
};

// The decoding tables are the encoding ones read from the other side: every
// byte that starts with code i maps to i and its length.
struct DecodeTables {
  std::array<u8, 256> code{}, len{};
};
constexpr DecodeTables MakeDecodeTables() {
  DecodeTables t;
  for (int i = 0; i < 64; i++) {
    int span = 1 << (8 - p_len[i]);
    for (int b = p_code[i]; b < p_code[i] + span; b++) {
      t.code[b] = u8(i);
      t.len[b] = p_len[i];
    }
  }
  return t;
}
constexpr DecodeTables kDecode = MakeDecodeTables();
constexpr const std::array<u8, 256>& d_code = kDecode.code;
constexpr const std::array<u8, 256>& d_len = kDecode.len;
static_assert(d_code[31] == 0 && d_code[32] == 1 && d_code[48] == 2 && d_len[80] == 5);

struct LzhState {
  // Adaptive Huffman tree: freq[T] is a sentinel; prnt[T..T+N_CHAR) maps a
  // symbol to its leaf; son[i] >= T marks a leaf.
  u32 freq[T + 1];
  int prnt[T + N_CHAR];
  int son[T];
  // Encoder's ring (with a mirror of its first F-1 bytes) and match trees.
  u8 text[N + F - 1];
  int lson[N + 1], rson[N + 257], dad[N + 1];
  int matchPosition, matchLength;
  // Bit input or output.
  const u8* in;
  u32 inLen, inPos;
  u32 bitBuf;
  int bitCount;
  u8* out;
  u32 outCap, outPos;
  bool overflow;
};
LzhState g;

// Huffman tree ---------------------------------------------------------------

void StartHuff() {
  for (int i = 0; i < N_CHAR; i++) {
    g.freq[i] = 1;
    g.son[i] = i + T;
    g.prnt[i + T] = i;
  }
  for (int i = 0, j = N_CHAR; j <= R; i += 2, j++) {
    g.freq[j] = g.freq[i] + g.freq[i + 1];
    g.son[j] = i;
    g.prnt[i] = g.prnt[i + 1] = j;
  }
  g.freq[T] = 0xFFFF;
  g.prnt[R] = 0;
}

// Halves the frequencies and rebuilds the tree from its leaves.
void Reconst() {
  int j = 0;
  for (int i = 0; i < T; i++) {
    if (g.son[i] >= T) {
      g.freq[j] = (g.freq[i] + 1) / 2;
      g.son[j] = g.son[i];
      j++;
    }
  }
  for (int i = 0, j = N_CHAR; j < T; i += 2, j++) {
    u32 f = g.freq[j] = g.freq[i] + g.freq[i + 1];
    int k = j - 1;
    while (f < g.freq[k]) k--;
    k++;
    std::move_backward(g.freq + k, g.freq + j, g.freq + j + 1);
    g.freq[k] = f;
    std::move_backward(g.son + k, g.son + j, g.son + j + 1);
    g.son[k] = i;
  }
  for (int i = 0; i < T; i++) {
    int k = g.son[i];
    if (k >= T)
      g.prnt[k] = i;
    else
      g.prnt[k] = g.prnt[k + 1] = i;
  }
}

// Counts symbol c and restores the sibling order on the way to the root.
void Update(int c) {
  if (g.freq[R] == MAX_FREQ) Reconst();
  c = g.prnt[c + T];
  do {
    u32 k = ++g.freq[c];
    int l = c + 1;
    if (k > g.freq[l]) {
      while (k > g.freq[++l]) {
      }
      l--;
      g.freq[c] = g.freq[l];
      g.freq[l] = k;

      int i = g.son[c];
      g.prnt[i] = l;
      if (i < T) g.prnt[i + 1] = l;
      int j = g.son[l];
      g.son[l] = i;
      g.prnt[j] = c;
      if (j < T) g.prnt[j + 1] = c;
      g.son[c] = j;
      c = l;
    }
  } while ((c = g.prnt[c]) != 0);
}

// Bits ---------------------------------------------------------------------

void PutBits(int n, u32 bits) {  // the low n bits, most significant first
  for (int i = n - 1; i >= 0; i--) {
    g.bitBuf = (g.bitBuf << 1) | ((bits >> i) & 1);
    if (++g.bitCount == 8) {
      if (g.outPos < g.outCap)
        g.out[g.outPos++] = u8(g.bitBuf);
      else
        g.overflow = true;
      g.bitBuf = 0;
      g.bitCount = 0;
    }
  }
}

void FlushBits() {
  if (g.bitCount) PutBits(8 - g.bitCount, 0);
}

int GetBit() {
  if (g.bitCount == 0) {
    g.bitBuf = g.inPos < g.inLen ? g.in[g.inPos++] : 0;
    g.bitCount = 8;
  }
  g.bitCount--;
  return int((g.bitBuf >> g.bitCount) & 1);
}

u32 GetBits(int n) {
  u32 v = 0;
  while (n--) v = (v << 1) | u32(GetBit());
  return v;
}

// Symbols and positions -------------------------------------------------------

void EncodeChar(int c) {
  // Walk from the leaf to the root; the path may be longer than 32 bits in
  // principle, so the bits are collected in order in a small stack.
  u8 path[T];
  int len = 0;
  for (int k = g.prnt[c + T]; k != R; k = g.prnt[k]) path[len++] = u8(k & 1);
  while (len) PutBits(1, path[--len]);
  Update(c);
}

void EncodePosition(u32 c) {
  u32 hi = c >> 6;
  PutBits(p_len[hi], u32(p_code[hi]) >> (8 - p_len[hi]));
  PutBits(6, c & 0x3F);
}

int DecodeChar() {
  int c = g.son[R];
  while (c < T) c = g.son[c + GetBit()];
  c -= T;
  Update(c);
  return c;
}

u32 DecodePosition() {
  u32 first = GetBits(8);
  int more = d_len[first] - 2;  // the code's length plus 6, less the 8 read
  u32 low = (first << more) | GetBits(more);
  return u32(d_code[first]) << 6 | (low & 0x3F);
}

// Match trees (binary search trees over the ring) ------------------------------

void InitTree() {
  for (int i = N + 1; i <= N + 256; i++) g.rson[i] = NIL;
  for (int i = 0; i < N; i++) g.dad[i] = NIL;
}

void InsertNode(int r) {
  int cmp = 1;
  const u8* key = &g.text[r];
  int p = N + 1 + key[0];
  g.rson[r] = g.lson[r] = NIL;
  g.matchLength = 0;
  for (;;) {
    if (cmp >= 0) {
      if (g.rson[p] == NIL) {
        g.rson[p] = r;
        g.dad[r] = p;
        return;
      }
      p = g.rson[p];
    } else {
      if (g.lson[p] == NIL) {
        g.lson[p] = r;
        g.dad[r] = p;
        return;
      }
      p = g.lson[p];
    }
    int i = 1;
    for (; i < F; i++)
      if ((cmp = key[i] - g.text[p + i]) != 0) break;
    if (i > THRESHOLD) {
      int distance = ((r - p) & (N - 1)) - 1;
      if (i > g.matchLength) {
        g.matchPosition = distance;
        if ((g.matchLength = i) >= F) break;
      } else if (i == g.matchLength && distance < g.matchPosition) {
        g.matchPosition = distance;
      }
    }
  }
  // A full-length match: r replaces p in the tree.
  g.dad[r] = g.dad[p];
  g.lson[r] = g.lson[p];
  g.rson[r] = g.rson[p];
  g.dad[g.lson[p]] = r;
  g.dad[g.rson[p]] = r;
  if (g.rson[g.dad[p]] == p)
    g.rson[g.dad[p]] = r;
  else
    g.lson[g.dad[p]] = r;
  g.dad[p] = NIL;
}

void DeleteNode(int p) {
  if (g.dad[p] == NIL) return;
  int q;
  if (g.rson[p] == NIL) {
    q = g.lson[p];
  } else if (g.lson[p] == NIL) {
    q = g.rson[p];
  } else {
    q = g.lson[p];
    if (g.rson[q] != NIL) {
      do q = g.rson[q];
      while (g.rson[q] != NIL);
      g.rson[g.dad[q]] = g.lson[q];
      g.dad[g.lson[q]] = g.dad[q];
      g.lson[q] = g.lson[p];
      g.dad[g.lson[p]] = q;
    }
    g.rson[q] = g.rson[p];
    g.dad[g.rson[p]] = q;
  }
  g.dad[q] = g.dad[p];
  if (g.rson[g.dad[p]] == p)
    g.rson[g.dad[p]] = q;
  else
    g.lson[g.dad[p]] = q;
  g.dad[p] = NIL;
}

void StartBits(const u8* in, u32 inLen, u8* out, u32 outCap) {
  g.in = in;
  g.inLen = inLen;
  g.inPos = 0;
  g.out = out;
  g.outCap = outCap;
  g.outPos = 0;
  g.bitBuf = 0;
  g.bitCount = 0;
  g.overflow = false;
}

}  // namespace

int LZH_EncodeMem(const u8* src, u8* dst, u32* srcLen, u32* outLen) {
  if (!srcLen || !outLen) return 0;
  const u32 size = *srcLen;
  if (size && (!src || !dst)) {
    *outLen = 0;
    return 0;
  }
  StartBits(src, size, dst, *outLen);
  if (size == 0) {
    *outLen = 0;
    return 1;
  }
  StartHuff();
  InitTree();
  std::fill(g.text, g.text + sizeof g.text, u8(0));
  u32 next = 0;  // next source byte
  int s = 0, r = N - F, len = 0;
  while (len < F && next < size) g.text[r + len++] = src[next++];
  for (int i = 1; i <= F; i++) InsertNode(r - i);
  InsertNode(r);
  do {
    if (g.matchLength > len) g.matchLength = len;
    if (g.matchLength <= THRESHOLD) {
      g.matchLength = 1;
      EncodeChar(g.text[r]);
    } else {
      EncodeChar(255 - THRESHOLD + g.matchLength);
      EncodePosition(u32(g.matchPosition));
    }
    if (g.overflow) break;
    int last = g.matchLength, i = 0;
    for (; i < last && next < size; i++) {
      DeleteNode(s);
      u8 c = src[next++];
      g.text[s] = c;
      if (s < F - 1) g.text[s + N] = c;
      s = (s + 1) & (N - 1);
      r = (r + 1) & (N - 1);
      InsertNode(r);
    }
    for (; i < last; i++) {
      DeleteNode(s);
      s = (s + 1) & (N - 1);
      r = (r + 1) & (N - 1);
      if (--len) InsertNode(r);
    }
  } while (len > 0);
  FlushBits();
  *outLen = g.overflow ? 0 : g.outPos;
  return g.overflow ? 0 : 1;
}

int LZH_DecodeMem(const u8* src, u8* dst, u32* srcLen, u32* dstLen) {
  if (!dstLen) return 0;
  const u32 want = *dstLen;
  *dstLen = 0;
  if (want == 0) return 1;
  if (!dst) return 0;
  StartBits(src, src && srcLen ? *srcLen : 0, nullptr, 0);
  StartHuff();
  u8* ring = g.text;
  std::fill(ring, ring + N, u8(0));
  int r = N - F;
  u32 count = 0;
  auto put = [&](u8 c) {
    dst[count++] = c;
    ring[r] = c;
    r = (r + 1) & (N - 1);
  };
  while (count < want) {
    int c = DecodeChar();
    if (c < 256) {
      put(u8(c));
      continue;
    }
    int from = (r - int(DecodePosition()) - 1) & (N - 1);
    int length = c - 255 + THRESHOLD;
    for (int k = 0; k < length && count < want; k++) put(ring[(from + k) & (N - 1)]);
  }
  *dstLen = count;
  return 1;
}
