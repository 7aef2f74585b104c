#include "physics/rbpattern.h"

#include <array>
#include <cmath>
#include <cstring>
#include <utility>

namespace ktrn {

constexpr uint16_t kCode40[] = {
    2,  2,  1,  11, 4,  14, 0,  2,  1,  11, 4,  17, 1, 11, 4, 14, 1,  1,  1,  14, 4,  9,  0, 1,  1,  14, 4, 11,
    1,  14, 4,  9,  0,  11, 4,  26, 4,  14, 0,  14, 4, 24, 4, 9,  1,  2,  1,  11, 4,  4,  0, 2,  1,  11, 4, 7,
    1,  11, 4,  4,  1,  1,  1,  14, 5,  1,  1,  14, 4, 1,  1, 14, 5,  11, 4,  16, 4,  4,  0, 14, 4,  14, 194};
constexpr uint16_t kCode34[] = {
    9,  4, 2, 2, 0, 11, 7, 4, 2, 2, 0, 11, 6, 4,  2, 2, 0, 11, 5, 4, 2, 2, 0, 11, 4, 4, 2, 2, 0, 11, 3, 4,
    2,  2, 0, 11, 2, 4, 2, 2, 0, 11, 1, 4, 2, 2,  0, 11, 0, 4, 2, 2, 0, 16, 2, 2, 0, 11, 3, 8, 4, 4, 2, 8,
    4,  4, 1, 8,  4, 4, 0, 8, 4, 13, 4, 4, 1, 2,  0, 1,  10, 2, 0, 1, 9, 2, 0, 1, 11, 0, 1, 4, 5, 0, 1, 4,
    4,  0, 1, 4,  4, 1, 10, 4, 4, 4, 49};

namespace {

// ---- the elimination, planned by the compiler ----------------------------------------------
//
// The plan replays SparseFactor::Analyse and SparseFactor::Solve on the decoded pattern and
// writes down every arithmetic step with the storage offsets it touches. Each step is then one
// statement of the solve, in the plan's order. Every entry gets the same operations on the same
// operands as in the loop, in the loop's order (only work on different entries is interleaved),
// so the results do not change by a bit.

enum StepKind : uint8_t {
  STEP_KEEP,     // pivot[i] = a[x]: the assembled diagonal, for the vanishing test
  STEP_UPDATE,   // a[x] -= a[y] * a[z]
  STEP_PAIR,     // a[x] -= a[y] * a[z] and a[x + 1] -= a[y + 1] * a[z], as one vector operation
  STEP_PIVOT,    // inverse[i] = 1 / a[x], or 0 for a vanishing pivot
  STEP_MIRROR,   // a[y] = inverse[i] * a[x]
  STEP_FORWARD,  // b[i] -= a[x] * b[y]
  STEP_SCALE,    // b[i] = inverse[i] * b[i]
};

struct Step {
  uint8_t kind;
  uint16_t i, x, y, z;
};

// The strict upper triangle's runs, filled with the elimination's fill-in, as SparseFactor
// works it out; the diagonal set.
template <int N>
struct FilledPattern {
  bool f[N][N] = {};
};

template <int N, size_t L>
constexpr FilledPattern<N> Fill(const uint16_t (&code)[L]) {
  FilledPattern<N> p;
  int position = 0;
  int left = L > 0 ? code[0] : 0;
  bool coupled = true, done = false;
  for (int r = 0; r < N && !done; r++)
    for (int c = r + 1; c < N; c++) {
      while (left == 0 && position + 1 < (int)L) {
        position++;
        left = code[position] + 1;
        coupled = !coupled;
      }
      if (left == 0) {
        done = true;
        break;
      }
      left--;
      if (coupled) p.f[r][c] = p.f[c][r] = true;
    }
  for (int m = 0; m < N; m++) {
    p.f[m][m] = true;
    for (int d = m + 1; d < N; d++) {
      if (p.f[d][m]) continue;
      for (int i = 0; i < m; i++)
        if (p.f[d][i] && p.f[i][m]) {
          p.f[d][m] = p.f[m][d] = true;
          break;
        }
    }
    for (int d = m + 1; d < N; d++)
      if (p.f[d][m]) p.f[m][d] = true;
  }
  return p;
}

// The substitution with the factor: forward, row by row in rising order, each row's entries left
// of the diagonal in rising k, then its scaling by the pivot's reciprocal; then back, column by
// column from the last, as SparseFactor does it: each value goes into the rows above once final,
// so the rows' chains of subtractions overlap.
template <int N, class Emit>
constexpr void WalkSubstitution(const FilledPattern<N> &p, Emit emit) {
  auto at = [](int r, int c) { return (uint16_t)(r * N + c); };
  for (int i = 0; i < N; i++) {
    for (int k = 0; k < i; k++)
      if (p.f[i][k]) emit(Step{STEP_FORWARD, (uint16_t)i, at(i, k), (uint16_t)k, 0});
    emit(Step{STEP_SCALE, (uint16_t)i, 0, 0, 0});
  }
  for (int k = N - 1; k > 0; k--)
    for (int i = 0; i < k; i++)
      if (p.f[i][k]) emit(Step{STEP_FORWARD, (uint16_t)i, at(i, k), (uint16_t)k, 0});
}

// The first row of the trailing block the filled pattern couples completely (every two of its
// rows): the chassis's rows, which all meet in one body. The last row alone always is one.
template <int N>
constexpr int DenseFrom(const FilledPattern<N> &p) {
  int from = N - 1;
  for (;;) {
    if (from == 0) return 0;
    for (int d = from - 1; d < N; d++)
      for (int i = from - 1; i <= d; i++)
        if (!p.f[d][i]) return from;
    from--;
  }
}

// The factorisation's steps up to the dense block. Its columns before the block go in pairs
// (i, i + 1): while column i is worked, the updates of column i + 1 that need only earlier
// columns are done beside those of column i in the same row, one pair of neighbouring cells at a
// time, and the pass over column i + 1 is left with its updates by column i. Every entry still
// gets the same updates in SparseFactor::Solve's order (k rising), each from final operands, so
// the results match it to the last bit. Then the block's kept diagonal and every update of its
// entries by those columns (in rising k for each entry). The block itself is left to DenseBlock,
// the solve to the substitution's plan.
template <int N, class Emit>
constexpr void WalkHead(const FilledPattern<N> &p, Emit emit) {
  const int dense = DenseFrom<N>(p);
  auto at = [](int r, int c) { return (uint16_t)(r * N + c); };
  auto finish = [&](int i, int d) {
    if (d == i)
      emit(Step{STEP_PIVOT, (uint16_t)i, at(i, i), 0, 0});
    else
      emit(Step{STEP_MIRROR, (uint16_t)i, at(d, i), at(i, d), 0});
  };
  // Row d's entries in columns i and j updated by column k where each needs it (l, r): side by
  // side when both do.
  auto update = [&](int d, int i, int j, int k, bool l, bool r) {
    if (l && r)
      emit(Step{STEP_PAIR, (uint16_t)i, at(d, i), at(k, i), at(d, k)});
    else if (l)
      emit(Step{STEP_UPDATE, (uint16_t)i, at(d, i), at(k, i), at(d, k)});
    else if (r)
      emit(Step{STEP_UPDATE, (uint16_t)j, at(d, j), at(k, j), at(d, k)});
  };
  for (int i = 0; i < dense; i += 2) {
    const int j = i + 1 < dense ? i + 1 : N;  // the partner column, when there is one before the block
    for (int d = i; d < N; d++) {
      const bool left = p.f[d][i], right = j < N && d >= j && p.f[d][j];
      if (!left && !right) continue;
      if (d == i) emit(Step{STEP_KEEP, (uint16_t)i, at(i, i), 0, 0});
      if (d == j) emit(Step{STEP_KEEP, (uint16_t)j, at(j, j), 0, 0});
      for (int k = 0; k < i; k++)
        if (p.f[d][k]) update(d, i, j, k, left && p.f[k][i], right && p.f[k][j]);
      if (left) finish(i, d);
    }
    if (j >= N) continue;
    for (int d = j; d < N; d++) {
      if (!p.f[d][j]) continue;
      if (p.f[d][i] && p.f[i][j]) emit(Step{STEP_UPDATE, (uint16_t)j, at(d, j), at(i, j), at(d, i)});
      finish(j, d);
    }
  }
  for (int i = dense; i < N; i++) emit(Step{STEP_KEEP, (uint16_t)i, at(i, i), 0, 0});
  for (int d = dense; d < N; d++)
    for (int i = dense; i <= d; i += 2) {
      const int j = i + 1;
      for (int k = 0; k < dense; k++)
        if (p.f[d][k]) update(d, i, j, k, p.f[k][i], j <= d && p.f[k][j]);
    }
}

// The two plans: the factorisation up to the dense block, and the forward and back substitution
// (the solve with the factor in the cells and the reciprocals of its pivots).
enum PlanKind { PLAN_HEAD, PLAN_SUBSTITUTE };

template <int N, PlanKind Kind, class Emit>
constexpr void WalkPlan(const FilledPattern<N> &p, Emit emit) {
  if (Kind == PLAN_HEAD)
    WalkHead<N>(p, emit);
  else
    WalkSubstitution<N>(p, emit);
}

template <int N, const auto &Code, PlanKind Kind>
constexpr size_t PlanLength() {
  size_t count = 0;
  WalkPlan<N, Kind>(Fill<N>(Code), [&](const Step &) { count++; });
  return count;
}

template <int N, const auto &Code, PlanKind Kind>
struct Plan {
  static constexpr size_t length = PlanLength<N, Code, Kind>();
  static constexpr std::array<Step, length> steps = [] {
    std::array<Step, length> s{};
    size_t k = 0;
    WalkPlan<N, Kind>(Fill<N>(Code), [&](const Step &step) { s[k++] = step; });
    return s;
  }();
};

// The dense block's columns from first on, pairs of neighbouring columns at a time as WalkHead
// takes those before it: a row's two entries get their updates by the block's earlier columns side by
// side (in rising k), the pair's second column then its update by the first. Each entry gets
// the same operations as in SparseFactor::Solve, in the same order. On a pair's first row the
// second lane works on the upper entry right of the diagonal, which the first column's scaled
// entry then writes over before anything reads it.
template <int N>
inline void DenseBlock(int first, double *__restrict a, double *__restrict inverse, const double *__restrict pivot) {
  typedef double Pair __attribute__((vector_size(16)));
  auto finish = [&](int i) {
    double *const row = a + i * N;
    const double d = row[i];
    // Inert row: a zero reciprocal zeroes its scaled entries and its result (see SparseFactor).
    const double x = d > kVanishingPivot * std::fabs(pivot[i]) ? 1.0 / d : 0.0;
    inverse[i] = x;
    for (int r = i + 1; r < N; r++) row[r] = x * a[r * N + i];
  };
  for (int i = first; i < N; i += 2) {
    const int j = i + 1;
    if (j == N) {
      double *const row = a + i * N;
      double v = row[i];
      for (int k = first; k < i; k++) v -= a[k * N + i] * row[k];
      row[i] = v;
      finish(i);
      break;
    }
    // Four rows at once: their chains of subtractions run side by side and share the loads of
    // the earlier columns' scaled entries.
    int d = i;
    for (; d + 4 <= N; d += 4) {
      double *const row = a + d * N;
      Pair x0, x1, x2, x3;
      memcpy(&x0, row + i, sizeof x0);
      memcpy(&x1, row + N + i, sizeof x1);
      memcpy(&x2, row + 2 * N + i, sizeof x2);
      memcpy(&x3, row + 3 * N + i, sizeof x3);
      for (int k = first; k < i; k++) {
        Pair y;
        memcpy(&y, a + k * N + i, sizeof y);
        const double z0 = row[k], z1 = row[N + k], z2 = row[2 * N + k], z3 = row[3 * N + k];
        x0 -= y * Pair{z0, z0};
        x1 -= y * Pair{z1, z1};
        x2 -= y * Pair{z2, z2};
        x3 -= y * Pair{z3, z3};
      }
      memcpy(row + i, &x0, sizeof x0);
      memcpy(row + N + i, &x1, sizeof x1);
      memcpy(row + 2 * N + i, &x2, sizeof x2);
      memcpy(row + 3 * N + i, &x3, sizeof x3);
    }
    for (; d < N; d++) {
      double *const row = a + d * N;
      Pair x;
      memcpy(&x, row + i, sizeof x);
      for (int k = first; k < i; k++) {
        Pair y;
        memcpy(&y, a + k * N + i, sizeof y);
        const double z = row[k];
        x -= y * Pair{z, z};
      }
      memcpy(row + i, &x, sizeof x);
    }
    finish(i);
    for (int d = j; d < N; d++) a[d * N + j] -= a[i * N + j] * a[d * N + i];
    finish(j);
  }
}

// One step. Inlined with a step of the plan, whose fields the compiler knows, it is one
// statement with fixed offsets.
inline __attribute__((always_inline)) void Do(const Step &s, double *a, double *b, double *pivot, double *inverse) {
  switch (s.kind) {
    case STEP_KEEP:
      pivot[s.i] = a[s.x];
      break;
    case STEP_UPDATE:
      a[s.x] -= a[s.y] * a[s.z];
      break;
    case STEP_PAIR: {
      // Two lanes of the very same operation: each lane rounds as the single update would.
      typedef double Pair __attribute__((vector_size(16)));
      Pair x, y;
      memcpy(&x, a + s.x, sizeof x);
      memcpy(&y, a + s.y, sizeof y);
      const double z = a[s.z];
      x -= y * Pair{z, z};
      memcpy(a + s.x, &x, sizeof x);
      break;
    }
    case STEP_PIVOT: {
      // Inert row: a zero reciprocal zeroes its scaled entries and its result (see SparseFactor).
      const double d = a[s.x];
      inverse[s.i] = d > kVanishingPivot * std::fabs(pivot[s.i]) ? 1.0 / d : 0.0;
      break;
    }
    case STEP_MIRROR:
      a[s.y] = inverse[s.i] * a[s.x];
      break;
    case STEP_FORWARD:
      b[s.i] -= a[s.x] * b[s.y];
      break;
    default:
      b[s.i] = inverse[s.i] * b[s.i];
      break;
  }
}

// The cells, the vector and the reciprocals never overlap: told so, the compiler keeps a value
// in a register across the steps that work on it instead of storing and loading it each time.
// Optimised builds without sanitizers unroll the plan; the others (whose compilers would take
// minutes over thousands of instrumented statements) run the same steps as a loop.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define KTRN_PLAN_AS_LOOP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KTRN_PLAN_AS_LOOP 1
#endif

#if defined(__OPTIMIZE__) && !defined(KTRN_PLAN_AS_LOOP)
// The steps in chunks, since compilers bound how many terms one fold expression may have.
constexpr size_t kChunk = 128;

template <int N, const auto &Code, PlanKind K, size_t Base, size_t... I>
inline __attribute__((always_inline)) void RunChunk(double *__restrict a, double *__restrict b,
                                                    double *__restrict pivot, double *__restrict inverse,
                                                    std::index_sequence<I...>) {
  constexpr const auto &steps = Plan<N, Code, K>::steps;
  (Do(steps[Base + I], a, b, pivot, inverse), ...);
}

template <int N, const auto &Code, PlanKind K, size_t... C>
inline __attribute__((always_inline)) void RunChunks(double *__restrict a, double *__restrict b,
                                                     double *__restrict pivot, double *__restrict inverse,
                                                     std::index_sequence<C...>) {
  constexpr size_t length = Plan<N, Code, K>::length;
  (RunChunk<N, Code, K, C * kChunk>(
       a, b, pivot, inverse,
       std::make_index_sequence<length - C * kChunk < kChunk ? length - C * kChunk : kChunk>()),
   ...);
}

template <int N, const auto &Code, PlanKind K>
inline __attribute__((always_inline)) void RunPlan(double *__restrict a, double *__restrict b,
                                                   double *__restrict pivot, double *__restrict inverse) {
  RunChunks<N, Code, K>(a, b, pivot, inverse,
                        std::make_index_sequence<(Plan<N, Code, K>::length + kChunk - 1) / kChunk>());
}
#else
template <int N, const auto &Code, PlanKind K>
void RunPlan(double *a, double *b, double *pivot, double *inverse) {
  for (const Step &s : Plan<N, Code, K>::steps) Do(s, a, b, pivot, inverse);
}
#endif

// The factorisation and solve: the planned steps up to the dense block, the block in loops
// (its steps written out would make most of the code, which is then fetched anew on every
// solve), and the substitution's plan.
template <int N, const auto &Code>
void Eliminate(double *__restrict cells, double *__restrict vector, double *__restrict inverse) {
  double pivot[N];
  RunPlan<N, Code, PLAN_HEAD>(cells, vector, pivot, inverse);
  DenseBlock<N>(DenseFrom<N>(Fill<N>(Code)), cells, inverse, pivot);
  RunPlan<N, Code, PLAN_SUBSTITUTE>(cells, vector, pivot, inverse);
}

template <int N, const auto &Code>
void Substitute(double *__restrict cells, double *__restrict vector, double *__restrict inverse) {
  double pivot[N];  // unused by the substitution's steps
  RunPlan<N, Code, PLAN_SUBSTITUTE>(cells, vector, pivot, inverse);
}

}  // namespace

FixedPatternSolver::FixedPatternSolver(int size, const uint16_t *runCode, int runCodeLength, Elimination elimination,
                                       Elimination substitution, double *cellStorage, double **rowLinks,
                                       double *vectorStorage, double *inverseStorage)
    : n(size), code(runCode), codeLength(runCodeLength), eliminate(elimination), substitute(substitution),
      cells(cellStorage), rows(rowLinks), vec(vectorStorage), inverse(inverseStorage) {}

void FixedPatternSolver::Setup() {
  for (int i = 0; i < n; i++) rows[i] = cells + (size_t)i * n;
  Clear();
}

void FixedPatternSolver::Decode(double *const *out) const {
  for (int r = 0; r < n; r++)
    for (int c = 0; c < n; c++) out[r][c] = r == c ? 1.0 : 0.0;
  int position = 0;
  int left = codeLength > 0 ? code[0] : 0;
  bool coupled = true;
  for (int r = 0; r < n; r++)
    for (int c = r + 1; c < n; c++) {
      while (left == 0 && position + 1 < codeLength) {
        position++;
        left = code[position] + 1;
        coupled = !coupled;
      }
      if (left == 0) return;  // the code ran out: the rest stays uncoupled
      left--;
      if (coupled) out[r][c] = out[c][r] = 1.0;
    }
}

bool FixedPatternSolver::Match(double *const *pattern, int count) const {
  if (count != n) return false;
  bool state = true;
  int counter = 0, position = 0;
  for (int r = 0; r < n; r++)
    for (int c = r + 1; c < n; c++) {
      bool coupled = pattern[r][c] != 0.0;
      if (coupled == state) {
        counter++;
        continue;
      }
      if (position >= codeLength) return false;
      if (counter != code[position]) return false;
      position++;
      state = !state;
      counter = 0;
    }
  return position == codeLength - 1 && counter == code[codeLength - 1];
}

void FixedPatternSolver::FactorSolve() {
  eliminate(cells, vec, inverse);
  ++factorCount;
}

void FixedPatternSolver::SolveFactored() { substitute(cells, vec, inverse); }

void FixedPatternSolver::ClearVector() { memset(vec, 0, sizeof(double) * (size_t)n); }

void FixedPatternSolver::FixRow(int i) {
  if (i < 0 || i >= n) return;
  for (int c = 0; c < i; c++) rows[i][c] = 0.0;
  for (int r = i + 1; r < n; r++) rows[r][i] = 0.0;
  rows[i][i] = 1.0;
  vec[i] = 0.0;
}

void FixedPatternSolver::Clear() {
  ++factorCount;
  memset(cells, 0, sizeof(double) * (size_t)n * n);
  memset(vec, 0, sizeof(double) * (size_t)n);
}

PatternSolver40::PatternSolver40()
    : FixedPatternSolver(40, kCode40, (int)(sizeof(kCode40) / sizeof(kCode40[0])), &Eliminate<40, kCode40>,
                         &Substitute<40, kCode40>, cellStorage, rowLinks, vectorStorage, inverseStorage) {
  Setup();
}

PatternSolver34::PatternSolver34()
    : FixedPatternSolver(34, kCode34, (int)(sizeof(kCode34) / sizeof(kCode34[0])), &Eliminate<34, kCode34>,
                         &Substitute<34, kCode34>, cellStorage, rowLinks, vectorStorage, inverseStorage) {
  Setup();
}

PatternSolver *GetPatternSolver(int index) {
  // Built on first use, so that no other start-up code can reach them before they exist.
  static PatternSolver40 patternSolver40;
  static PatternSolver34 patternSolver34;
  switch (index) {
    case 0: return &patternSolver40;
    case 1: return &patternSolver34;
    default: return nullptr;
  }
}

int ChoosePatternSolver(double *const *pattern, int n) {
  for (int index = 0;; index++) {
    PatternSolver *solver = GetPatternSolver(index);
    if (!solver) return -1;
    if (solver->Match(pattern, n)) return index;
  }
}

}  // namespace ktrn
