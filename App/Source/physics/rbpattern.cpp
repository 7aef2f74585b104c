#include "physics/rbpattern.h"

#include <cmath>
#include <cstring>

namespace ktrn {

// The strict upper triangle of each pattern, row by row, as runs of alternately coupled and
// uncoupled entries starting with a coupled run: the first number is the first run's length,
// every later one its run's length less one.
static const uint16_t kCode40[] = {
    2,  2,  1,  11, 4,  14, 0,  2,  1,  11, 4,  17, 1, 11, 4, 14, 1,  1,  1,  14, 4,  9,  0, 1,  1,  14, 4, 11,
    1,  14, 4,  9,  0,  11, 4,  26, 4,  14, 0,  14, 4, 24, 4, 9,  1,  2,  1,  11, 4,  4,  0, 2,  1,  11, 4, 7,
    1,  11, 4,  4,  1,  1,  1,  14, 5,  1,  1,  14, 4, 1,  1, 14, 5,  11, 4,  16, 4,  4,  0, 14, 4,  14, 194};
static const uint16_t kCode34[] = {
    9,  4, 2, 2, 0, 11, 7, 4, 2, 2, 0, 11, 6, 4,  2, 2, 0, 11, 5, 4, 2, 2, 0, 11, 4, 4, 2, 2, 0, 11, 3, 4,
    2,  2, 0, 11, 2, 4, 2, 2, 0, 11, 1, 4, 2, 2,  0, 11, 0, 4, 2, 2, 0, 16, 2, 2, 0, 11, 3, 8, 4, 4, 2, 8,
    4,  4, 1, 8,  4, 4, 0, 8, 4, 13, 4, 4, 1, 2,  0, 1,  10, 2, 0, 1, 9, 2, 0, 1, 11, 0, 1, 4, 5, 0, 1, 4,
    4,  0, 1, 4,  4, 1, 10, 4, 4, 4, 49};

FixedPatternSolver::FixedPatternSolver(int size, const uint16_t *runCode, int runCodeLength, double *cellStorage,
                                       double **rowLinks, double *vectorStorage)
    : n(size), code(runCode), codeLength(runCodeLength), cells(cellStorage), rows(rowLinks), vec(vectorStorage) {}

void FixedPatternSolver::Setup() {
  for (int i = 0; i < n; i++) rows[i] = cells + (size_t)i * n;
  Decode(rows);
  SparseFactor factor;
  factor.Analyse(rows, n);
  Clear();

  // The same elimination as SparseFactor::Solve, in the same order, as storage offsets:
  // per column the diagonal and its update pairs, each entry below with its mirror and update
  // pairs, the forward substitution pairs; then the back substitution pairs per row.
  auto at = [&](int r, int c) { return (uint16_t)(r * n + c); };
  tape.clear();
  const SparseRecord *lower = factor.columns[n].records;
  for (int i = 0; i < n; i++) {
    const SparseColumn &col = factor.columns[i];
    for (int k = 0; k < col.count; k++) {
      const SparseRecord &rec = col.records[k];
      int r = rec.row;
      tape.push_back(at(r, i));
      if (k > 0) tape.push_back(at(i, r));
      tape.push_back(rec.length);
      for (int q = 0; q < rec.length; q++) {
        int p = rec.index[q];
        tape.push_back(at(p, i));
        tape.push_back(at(r, p));
      }
      if (k == 0) tape.push_back((uint16_t)(col.count - 1));
    }
    tape.push_back(lower[i].length);
    for (int q = 0; q < lower[i].length; q++) {
      int p = lower[i].index[q];
      tape.push_back(at(i, p));
      tape.push_back((uint16_t)p);
    }
  }
  for (int i = n - 2; i >= 0; i--) {
    const SparseRecord &up = factor.upper[i];
    tape.push_back(up.length);
    for (int q = 0; q < up.length; q++) {
      int p = up.index[q];
      tape.push_back(at(i, p));
      tape.push_back((uint16_t)p);
    }
  }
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
  double *a = cells, *b = vec;
  const uint16_t *t = tape.data();
  for (int i = 0; i < n; i++) {
    int diagonal = *t++;
    int count = *t++;
    double assembled = a[diagonal], d = assembled;
    for (; count > 0; count--, t += 2) d -= a[t[0]] * a[t[1]];
    a[diagonal] = d;
    double x = d > kVanishingPivot * std::fabs(assembled) ? 1.0 / d : 0.0;  // inert row: see SparseFactor
    for (int below = *t++; below > 0; below--) {
      int entry = *t++, mirror = *t++;
      double v = a[entry];
      for (count = *t++; count > 0; count--, t += 2) v -= a[t[0]] * a[t[1]];
      a[entry] = v;
      a[mirror] = x * v;
    }
    double s = b[i];
    for (count = *t++; count > 0; count--, t += 2) s -= a[t[0]] * b[t[1]];
    b[i] = x * s;
  }
  for (int i = n - 2; i >= 0; i--) {
    double s = b[i];
    for (int count = *t++; count > 0; count--, t += 2) s -= a[t[0]] * b[t[1]];
    b[i] = s;
  }
}

void FixedPatternSolver::FixRow(int i) {
  if (i < 0 || i >= n) return;
  for (int c = 0; c < i; c++) rows[i][c] = 0.0;
  for (int r = i + 1; r < n; r++) rows[r][i] = 0.0;
  rows[i][i] = 1.0;
  vec[i] = 0.0;
}

void FixedPatternSolver::Clear() {
  memset(cells, 0, sizeof(double) * (size_t)n * n);
  memset(vec, 0, sizeof(double) * (size_t)n);
}

PatternSolver40::PatternSolver40()
    : FixedPatternSolver(40, kCode40, (int)(sizeof(kCode40) / sizeof(kCode40[0])), cellStorage, rowLinks,
                         vectorStorage) {
  Setup();
}

PatternSolver34::PatternSolver34()
    : FixedPatternSolver(34, kCode34, (int)(sizeof(kCode34) / sizeof(kCode34[0])), cellStorage, rowLinks,
                         vectorStorage) {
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
