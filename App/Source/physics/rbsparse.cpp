#include "physics/rbsparse.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace ktrn {

SparseFactor::SparseFactor() : size(0), columns(nullptr), records(nullptr), indexStore(nullptr) {}

SparseFactor::~SparseFactor() { Release(); }

void SparseFactor::Release() {
  delete[] columns;
  delete[] records;
  delete[] indexStore;
  columns = nullptr;
  records = nullptr;
  indexStore = nullptr;
  size = 0;
}

bool SparseFactor::Analyse(double *const *pattern, int n) {
  Release();
  if (n < 1 || n > kMaxSparseRows) return false;

  // Filled pattern, symmetric, built column by column in elimination order.
  std::vector<uint8_t> f((size_t)n * n, 0);
  auto F = [&](int r, int c) -> uint8_t & { return f[(size_t)r * n + c]; };
  for (int r = 0; r < n; r++)
    for (int c = 0; c < n; c++)
      if (pattern[r][c] != 0.0) F(r, c) = 1;
  for (int m = 0; m < n; m++) {
    F(m, m) = 1;
    for (int d = m + 1; d < n; d++) {
      if (F(d, m)) continue;
      for (int i = 0; i < m; i++)
        if (F(d, i) && F(i, m)) {
          F(d, m) = F(m, d) = 1;
          break;
        }
    }
    for (int d = m + 1; d < n; d++)
      if (F(d, m)) F(m, d) = 1;
  }

  // Count the records and index bytes.
  size_t recordCount = 0, indexCount = 0;
  for (int m = 0; m < n; m++)
    for (int d = m; d < n; d++) {
      if (!F(d, m)) continue;
      recordCount++;
      for (int i = 0; i < m; i++)
        if (F(d, i) && F(i, m)) indexCount++;
    }
  recordCount += n;  // lower lists
  for (int d = 0; d < n; d++)
    for (int c = 0; c < d; c++)
      if (F(d, c)) indexCount++;

  size = n;
  columns = new SparseColumn[n + 1];
  records = new SparseRecord[recordCount];
  indexStore = new uint8_t[indexCount ? indexCount : 1];

  SparseRecord *rec = records;
  uint8_t *idx = indexStore;
  for (int m = 0; m < n; m++) {
    columns[m].records = rec;
    columns[m].count = 0;
    for (int d = m; d < n; d++) {
      if (!F(d, m)) continue;
      rec->row = (uint8_t)d;
      rec->index = idx;
      int len = 0;
      for (int i = 0; i < m; i++)
        if (F(d, i) && F(i, m)) idx[len++] = (uint8_t)i;
      rec->length = (uint8_t)len;
      idx += len;
      rec++;
      columns[m].count++;
    }
  }
  columns[n].records = rec;
  columns[n].count = n;
  for (int d = 0; d < n; d++) {
    rec->row = (uint8_t)d;
    rec->index = idx;
    int len = 0;
    for (int k = 0; k < d; k++)
      if (F(d, k)) idx[len++] = (uint8_t)k;
    rec->length = (uint8_t)len;
    idx += len;
    rec++;
  }
  return true;
}

void SparseFactor::Solve(double *const *a, double *b, int n, double *inverse) const {
  if (n != size) return;
  const SparseRecord *lower = columns[n].records;
  for (int i = 0; i < n; i++) {
    const SparseColumn &col = columns[i];
    const SparseRecord &diag = col.records[0];
    double *ai = a[i];
    double assembled = ai[i];
    double d = assembled;
    for (int k = 0; k < diag.length; k++) {
      int p = diag.index[k];
      d -= a[p][i] * ai[p];
    }
    ai[i] = d;
    // Inert row: a zero reciprocal zeroes its scaled entries and its result, so no later row
    // sees it and its force stays 0.
    double x = d > kVanishingPivot * std::fabs(assembled) ? 1.0 / d : 0.0;
    if (inverse) inverse[i] = x;
    for (int r = 1; r < col.count; r++) {
      const SparseRecord &rec = col.records[r];
      double *ar = a[rec.row];
      double v = ar[i];
      for (int k = 0; k < rec.length; k++) {
        int p = rec.index[k];
        v -= a[p][i] * ar[p];
      }
      ar[i] = v;
      ai[rec.row] = x * v;
    }
    const SparseRecord &low = lower[i];
    double s = b[i];
    for (int k = 0; k < low.length; k++) {
      int p = low.index[k];
      s -= ai[p] * b[p];
    }
    b[i] = x * s;
  }
  BackSubstitute(a, b, n);
}

void SparseFactor::BackSubstitute(double *const *a, double *b, int n) const {
  // Column by column from the last: each value, once final, goes at once into every row above
  // that it couples with (the rows of its lower list, by symmetry), so the rows' subtractions
  // run side by side rather than as one long chain through every entry of the triangle.
  const SparseRecord *lower = columns[n].records;
  for (int k = n - 1; k > 0; k--) {
    const SparseRecord &low = lower[k];
    const double bk = b[k];
    for (int j = 0; j < low.length; j++) {
      const int i = low.index[j];
      b[i] -= a[i][k] * bk;
    }
  }
}

void SparseFactor::SolveFactored(double *const *a, const double *inverse, double *b, int n) const {
  if (n != size) return;
  const SparseRecord *lower = columns[n].records;
  for (int i = 0; i < n; i++) {
    const SparseRecord &low = lower[i];
    const double *ai = a[i];
    double s = b[i];
    for (int k = 0; k < low.length; k++) {
      int p = low.index[k];
      s -= ai[p] * b[p];
    }
    b[i] = inverse[i] * s;
  }
  BackSubstitute(a, b, n);
}

}  // namespace ktrn
